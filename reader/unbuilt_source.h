// The stand-in source of a kind this program is built without.
#pragma once

#include <memory>
#include <string>

namespace quillon {

class TSource;
struct TSourceKind;

// "The Socket source is not available in this build of quillon".
std::string NotBuiltText(const TSourceKind& kind);
// A source that reads nothing and says why: kinds that connect first fail to connect,
// the others log one "E" line per table or file, naming what the build lacks.
std::unique_ptr<TSource> MakeUnbuiltSource(const TSourceKind& kind);
// The same stand-in with its own reason, e.g. why the kind's module could not be loaded.
std::unique_ptr<TSource> MakeUnavailableSource(const TSourceKind& kind, std::string reason);

}  // namespace quillon
