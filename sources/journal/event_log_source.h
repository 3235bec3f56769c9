// The EventLog source: the entries of the systemd journal, newest first, as records of
// ten text fields.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeEventLogSource();

}  // namespace quillon
