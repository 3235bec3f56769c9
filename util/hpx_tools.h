// The shared helpers of the reader and its sources, in one include.
#pragma once

#include "util/date_parse.h"
#include "util/date_time_text.h"
#include "util/file_error.h"
#include "util/name_tools.h"
#include "util/path_tools.h"
#include "util/setting_words.h"
#include "util/startup_values.h"
#include "util/text_split.h"
#include "util/tns_names.h"
#include "util/utf8_tools.h"
#include "util/xml_element.h"
