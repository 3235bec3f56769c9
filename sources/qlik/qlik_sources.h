// The QVX and QVD sources: one file per read step, fields from the file's own header,
// every value delivered as text.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeQvxSource();
std::unique_ptr<TSource> MakeQvdSource();

}  // namespace quillon
