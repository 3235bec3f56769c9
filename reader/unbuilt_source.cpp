// The stand-in for kinds that are not built into this program: it reads nothing and
// logs one "E" line naming the kind and what the build lacks.
#include "reader/unbuilt_source.h"

#include <stdexcept>

#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/source_kinds.h"

namespace quillon {

namespace {

class TUnbuiltSource final : public TSource {
public:
    explicit TUnbuiltSource(const TSourceKind& kind) : FKind(kind) {}

    void Connect(TSourceContext&) override {
        if (FKind.ConnectsFirst) throw std::runtime_error(NotBuiltText(FKind));
    }
    void ListTables(TSourceContext&, StringArray&) override { throw std::runtime_error(NotBuiltText(FKind)); }
    void ListDatabases(TSourceContext&, StringArray&) override { throw std::runtime_error(NotBuiltText(FKind)); }
    void TestConnection(TSourceContext&) override { throw std::runtime_error(NotBuiltText(FKind)); }
    int CountFields(TSourceContext& context) override {
        context.Log(TLogLevel::Error, NotBuiltText(FKind) + " (" + std::string(FKind.Feature) + ")");
        return 0;
    }
    void Read(TSourceContext& context) override {
        context.Log(TLogLevel::Error, NotBuiltText(FKind) + " (" + std::string(FKind.Feature) + ")");
    }

private:
    const TSourceKind& FKind;
};

}  // namespace

std::string NotBuiltText(const TSourceKind& kind) {
    return "The " + std::string(kind.Name) + " source is not available in this build of quillon";
}

std::unique_ptr<TSource> MakeUnbuiltSource(const TSourceKind& kind) {
    return std::make_unique<TUnbuiltSource>(kind);
}

}  // namespace quillon
