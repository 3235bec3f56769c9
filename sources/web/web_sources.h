// The web-service source kinds: SalesForce objects and queries, BrightPearl searches and
// Google spreadsheet sheets.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeSalesForceSource();
std::unique_ptr<TSource> MakeBrightPearlSource();
std::unique_ptr<TSource> MakeGoogleSpreadsheetSource();

}  // namespace quillon
