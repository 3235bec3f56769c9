// The type of a source kind, declared without its enumerators (model/source_kind_ids.h),
// so that the records naming a kind do not rebuild when a kind is added.
#pragma once

#include <cstdint>

namespace quillon {

// The ordinals are stored by hosts, so they never change.
enum TDataSourceType : std::uint8_t;

}  // namespace quillon
