// The ordinals of the source kinds. Everything else about a kind (its KIND= name, shape,
// settings) is its row in the kind table, reader/source_kinds.cpp.
#pragma once

#include <cstdint>

#include "model/source_kind.h"

namespace quillon {

enum TDataSourceType : std::uint8_t {
    dsNone = 0,
    dsText = 1,
    dsODBC = 2,
    dsDbf = 3,
    dsAccess = 4,
    dsExcel = 5,
    dsSqlServer = 6,
    dsOracle = 7,
    dsEntered = 8,
    dsMySql = 9,
    dsPostgreSQL = 10,
    dsInterbase = 11,
    dsOleDb = 12,
    dssInsert = 13,
    dsFileSystem = 14,
    dsEmail = 15,
    dsSqLite = 16,
    dsXML = 17,
    dsSqlServerCE = 18,
    dsImap = 19,
    dsSocket = 20,
    dsTwitter = 21,
    dsRSS = 22,
    dsGoogleSpreadsheet = 23,
    dsFTP = 24,
    dsSMTP = 25,
    dsPOP3 = 26,
    dsQVX = 27,
    dsEventLog = 28,
    dsSalesForce = 29,
    dsJDBC = 30,
    dsClarion = 31,
    dsBrightPearl = 32,
    dsSugarCRM = 33,
    dsQVD = 34,
};

inline constexpr int kDataSourceTypeCount = 35;

// True for an ordinal that names one of the kinds.
constexpr bool IsValidDataSourceType(int ordinal) {
    return ordinal >= 0 && ordinal < kDataSourceTypeCount;
}

}  // namespace quillon
