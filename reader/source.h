// The interface every source kind implements, and the registry that maps each kind to
// the factory of its source object. The reader never names a source: the program
// registers the kinds it is built with, and a kind without a factory is "not available
// in this build".
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "model/source_kind.h"
#include "reader/part_plan.h"
#include "util/string_array.h"

namespace quillon {

class TSourceContext;

// The field count a kind without its own count answers.
inline constexpr int kDefaultFieldCount = 4;

// One source object per read; it holds the kind's own state (connections, file
// objects, buffers) for the length of the read.
class TSource {
public:
    TSource() = default;
    virtual ~TSource();
    TSource(const TSource&) = delete;
    TSource& operator=(const TSource&) = delete;

    // Runs once before any table or file is read. An exception ends the read with
    // "Could not connect: " and its message.
    virtual void Connect(TSourceContext& context);
    // Fills the list with the source's tables, for a table mask. Throws when the kind
    // cannot list tables or the listing fails.
    virtual void ListTables(TSourceContext& context, StringArray& tables);
    // Fills the list with the databases (schemas, mailboxes, objects) the server offers,
    // for hosts that build connection dialogs. Throws when the kind has no such list or
    // the listing fails.
    virtual void ListDatabases(TSourceContext& context, StringArray& names);
    // Connects and disconnects; throws when the connection cannot be made. The default
    // runs Connect and Close.
    virtual void TestConnection(TSourceContext& context);
    // The number of fields of the current table or file before any field is defined;
    // 0 (logged) when it cannot be opened. The default, for kinds without a count, is 4.
    virtual int CountFields(TSourceContext& context);
    // Reads the current table (Connection().Table, or the select statement when IsTable
    // is false), the current file (Connection().SourceFile) or, for a stream, everything.
    virtual void Read(TSourceContext& context) = 0;
    // Closes whatever the read opened and kept (connections); harmless when repeated.
    virtual void Close();
    // How the current table (Connection().Table, or the select statement) is cut into
    // request.Parts parts read side by side, each on a connection of its own, and the
    // snapshot they share. nullopt: this kind makes no plan (the default), and the export
    // takes the user's PARTITIONS or reads the table in one part. Throws TPartRequestError
    // when the request cannot be met (a SPLITBY column that does not exist: a usage
    // error), anything else when planning failed (the connection, a statement).
    virtual std::optional<TPartPlan> PlanParts(TSourceContext& context, const TPartRequest& request);
};

using TSourceFactory = std::function<std::unique_ptr<TSource>()>;

// Makes `factory` the maker of the kind's sources; a null factory unregisters it.
// Registration happens once at program start, before any read (not thread-safe).
void RegisterSource(TDataSourceType kind, TSourceFactory factory);
// The kind's factory, or null when the kind is not in this build.
TSourceFactory RegisteredSource(TDataSourceType kind);

}  // namespace quillon
