// The field count a host asks for before it defines the fields: answered by the kind's
// own source, on the first file a wildcard name matches.
#include <exception>
#include <memory>

#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/source_kinds.h"
#include "reader/unbuilt_source.h"

namespace quillon {

namespace {

bool HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// Puts the connection back however the count ends.
struct TConnectionRestore {
    TReaderConnection& Target;
    TReaderConnection Saved;
    ~TConnectionRestore() { Target = std::move(Saved); }
};

}  // namespace

int TDataReader::EstimateNumberOfDelimiters() {
    TConnectionRestore restore{FConnection, FConnection};
    if (Kind().IsFileKind() && HasWildcard(FConnection.SourceFile)) {
        const StringArray files = SourceFilesToRead();
        if (files.empty()) {
            LogCannotOpenSource("(no file matches the name)");
            return 0;
        }
        FConnection.SourceFile = files.front();
    }
    // A source of its own: the count never disturbs the source of a read.
    const TSourceFactory factory = RegisteredSource(FConnection.ConnectionType);
    const std::unique_ptr<TSource> source = factory ? factory() : MakeUnbuiltSource(Kind());
    TSourceContext context(*this);
    int count = 0;
    try {
        count = source->CountFields(context);
    } catch (const std::exception& e) {
        // A source that could not open what it counts says why, as a read would.
        LogCannotOpenSource(e.what());
        count = 0;
    }
    source->Close();
    return count;
}

}  // namespace quillon
