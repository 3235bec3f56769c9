// The stand-in for kinds this program cannot read: not built into it, or built as a
// module that could not be loaded. It reads nothing and logs one "E" line saying why.
#include "reader/unbuilt_source.h"

#include <stdexcept>
#include <utility>

#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/source_kinds.h"

namespace quillon {

namespace {

class TUnbuiltSource final : public TSource {
public:
    // `reason` is what a failed call raises; `logged` what a read or a count logs.
    TUnbuiltSource(const TSourceKind& kind, std::string reason, std::string logged)
        : FKind(kind), FReason(std::move(reason)), FLogged(std::move(logged)) {}

    void Connect(TSourceContext&) override {
        if (FKind.ConnectsFirst) throw std::runtime_error(FReason);
    }
    void ListTables(TSourceContext&, StringArray&) override { throw std::runtime_error(FReason); }
    void ListDatabases(TSourceContext&, StringArray&) override { throw std::runtime_error(FReason); }
    void TestConnection(TSourceContext&) override { throw std::runtime_error(FReason); }
    int CountFields(TSourceContext& context) override {
        context.Log(TLogLevel::Error, FLogged);
        return 0;
    }
    void Read(TSourceContext& context) override { context.Log(TLogLevel::Error, FLogged); }

private:
    const TSourceKind& FKind;
    const std::string FReason;
    const std::string FLogged;
};

}  // namespace

std::string NotBuiltText(const TSourceKind& kind) {
    return "The " + std::string(kind.Name) + " source is not available in this build of quillon";
}

std::unique_ptr<TSource> MakeUnbuiltSource(const TSourceKind& kind) {
    return std::make_unique<TUnbuiltSource>(kind, NotBuiltText(kind),
                                            NotBuiltText(kind) + " (" + std::string(kind.Feature) + ")");
}

std::unique_ptr<TSource> MakeUnavailableSource(const TSourceKind& kind, std::string reason) {
    std::string logged = reason;
    return std::make_unique<TUnbuiltSource>(kind, std::move(reason), std::move(logged));
}

}  // namespace quillon
