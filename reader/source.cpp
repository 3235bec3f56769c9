// The source interface's defaults and the registry of source factories.
#include "reader/source.h"

#include <array>
#include <stdexcept>

#include "model/source_kind_ids.h"
#include "reader/source_context.h"
#include "reader/source_kinds.h"

namespace quillon {

namespace {
// One slot per kind, indexed by the kind's ordinal. The function-local static exists before any
// registration at start, and a slot stays empty until its kind is registered.
std::array<TSourceFactory, kDataSourceTypeCount>& Factories() {
    static std::array<TSourceFactory, kDataSourceTypeCount> factories;
    return factories;
}
}  // namespace

TSource::~TSource() = default;

void TSource::Connect(TSourceContext&) {}

// The error names the kind by its Name in the source-kinds table.
void TSource::ListTables(TSourceContext& context, StringArray&) {
    throw std::runtime_error(std::string("Listing tables is not available for the ") +
                             std::string(SourceKind(context.Connection().ConnectionType).Name) + " source");
}

void TSource::ListDatabases(TSourceContext& context, StringArray&) {
    throw std::runtime_error(std::string("Listing databases is not available for the ") +
                             std::string(SourceKind(context.Connection().ConnectionType).Name) + " source");
}

// If Connect throws, the exception leaves before Close runs.
void TSource::TestConnection(TSourceContext& context) {
    Connect(context);
    Close();
}

int TSource::CountFields(TSourceContext&) {
    return kDefaultFieldCount;
}

void TSource::Close() {}

std::optional<TPartPlan> TSource::PlanParts(TSourceContext&, const TPartRequest&) {
    return std::nullopt;
}

// Out-of-range kinds are rejected before the array is indexed. A second registration replaces the
// first.
void RegisterSource(TDataSourceType kind, TSourceFactory factory) {
    if (!IsValidDataSourceType(kind)) throw std::invalid_argument("RegisterSource: no such source kind");
    Factories()[kind] = std::move(factory);
}

// An invalid kind answers the same empty factory as an unregistered one, so callers test only for
// null.
TSourceFactory RegisteredSource(TDataSourceType kind) {
    return IsValidDataSourceType(kind) ? Factories()[kind] : TSourceFactory{};
}

}  // namespace quillon
