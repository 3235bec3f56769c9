// The RSS source: one record per item of an RSS 2.0 feed fetched over HTTP(S).
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeRssSource();

}  // namespace quillon
