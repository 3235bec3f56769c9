// The process's one Java VM: libjvm opened with dlopen when the first JDBC read starts,
// created with the bridge jar and the drivers on its class path, kept to the end of the
// process. A VM cannot be created twice in a process, so a failure is kept as well.
#pragma once

#include <stdexcept>
#include <string>

struct JNIEnv_;

namespace quillon {

// A failure of the Java side that ends what was being done: no VM, no bridge class or
// method, a Java exception. The text names what failed and where.
class EJdbcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The calling thread's JNI environment, attaching the thread when it is not yet
// attached; creates the VM on first use. Throws EJdbcError (the same text every time
// once creation has failed).
JNIEnv_* JavaEnvironment();

// The bridge jar, the first found in DataFileDirectories() (util/runtime_files.h);
// empty when none exists.
std::string BridgeJarFile();

}  // namespace quillon
