#include "workbook/compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <strings.h>

#include <memory>
#include <mutex>

#include "workbook/biff_records.h"

namespace quillon {

namespace {

struct TUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using TGsfPtr = std::unique_ptr<T, TUnref>;

std::string TakeError(GError* error, const char* fallback) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

bool ReadCompoundStream(std::string_view file, const std::vector<std::string>& names, std::string& stream,
                        std::vector<std::string>& found) {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // libgsf reports damage it finds through GLib's log on standard error; the
        // failure that follows is ours to report, once, as the file's error.
        for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:utils"})
            g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
    TGsfPtr<GsfInput> input(
        gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()), static_cast<gsf_off_t>(file.size()), FALSE));
    if (!input) throw TBiffError("out of memory");
    GError* error = nullptr;
    TGsfPtr<GsfInfile> container(gsf_infile_msole_new(input.get(), &error));
    if (!container) throw TBiffError("the compound file is damaged: " + TakeError(error, "unreadable"));
    if (error != nullptr) g_error_free(error);
    const int count = gsf_infile_num_children(container.get());
    for (int i = 0; i < count; ++i)
        if (const char* name = gsf_infile_name_by_index(container.get(), i)) found.emplace_back(name);
    // The first of `names` that is there: a file holding both a BIFF8 and a BIFF5 copy
    // of the workbook is read from the newer one.
    for (const std::string& wanted : names) {
        for (int i = 0; i < count; ++i) {
            const char* name = gsf_infile_name_by_index(container.get(), i);
            if (name == nullptr || strcasecmp(wanted.c_str(), name) != 0) continue;
            TGsfPtr<GsfInput> child(gsf_infile_child_by_index(container.get(), i));
            if (!child) throw TBiffError("the compound file's stream \"" + std::string(name) + "\" cannot be opened");
            const gsf_off_t size = gsf_input_size(child.get());
            // The directory's size for the stream is checked against the file before any
            // memory is taken for it: a stream cannot hold more than the file.
            if (size < 0 || static_cast<std::uint64_t>(size) > file.size())
                throw TBiffError("the compound file's stream \"" + std::string(name) + "\" claims " +
                                 std::to_string(size) + " bytes, more than the whole file");
            stream.resize(static_cast<std::size_t>(size));
            if (size > 0 && gsf_input_read(child.get(), static_cast<std::size_t>(size),
                                           reinterpret_cast<guint8*>(stream.data())) == nullptr)
                throw TBiffError("the compound file's stream \"" + std::string(name) +
                                 "\" cannot be read whole (its sectors are damaged or missing)");
            return true;
        }
    }
    return false;
}

}  // namespace quillon
