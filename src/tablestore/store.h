// The table store: dBASE tables with memo files in numbered work areas, NTX indexes with keyed
// search, table creation from structure tables, copies and text exchange.
//
// Every operation acts on the current work area and keeps the name the program's steps use
// (a leading "__" dropped: __DBPACK is DBPACK; EOF is DBEOF). Failures are raised as StoreError
// (error.h) to the host (host.h); an operation given up ("Default") leaves things as
// the operation describes. Texts are bytes; field names match without regard to case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "tablestore/number.h"
#include "tablestore/text.h"

namespace av {

using Condition = std::function<bool()>;  // evaluated on the current record
using Action = std::function<void()>;     // run on the current record
using KeyBlock = std::function<Text()>;   // computes an index key from the current record

// Settings 8 (exclusive open) and 10 (unique index keys): "on" / "off" in any case.
void storeSet(int setting, std::string_view value);

// Work areas.
void DBSELECTAREA(std::string_view area);  // "1" .. "9"
void DBSELECTAREA(int area);
int currentArea();
void DBUSEAREA(std::string_view table);  // ".dbf" added when the name has no extension
void DBCLOSEALL();
bool areaInUse();  // a table is open in the current work area

// Moving the pointer.
void DBGOTOP();
void DBGOTO(int64_t recno);
void DBSKIP(int64_t n = 1);
bool DBEOF();
Number RECNO();
Number RECCOUNT();
bool FOUND();

// Fields, by name (any case). FIELDTEXT reads a C field at its full width or an M field's memo text;
// FIELDNUM reads an N field. FIELDPUT stores a text into a C or M field, a number into an N field.
// At the phantom record reads give blanks / 0 / "" and assignments are ignored.
Text FIELDTEXT(std::string_view field);
Number FIELDNUM(std::string_view field);
void FIELDPUT(std::string_view field, std::string_view text);
void FIELDPUT(std::string_view field, const char* text);
void FIELDPUT(std::string_view field, const Number& value);
// 1-based position of a field in the current table, 0 when absent; positional forms for hot loops.
int FIELDPOS(std::string_view field);
Text FIELDTEXT(int pos);
Number FIELDNUM(int pos);
void FIELDPUT(int pos, std::string_view text);
void FIELDPUT(int pos, const Number& value);
// FIELDTEXT(pos) without a copy: a C field's bytes at full width, valid until the pointer moves or
// the record changes; an M field gives a view of the area's copy of its memo text, valid until the
// next read of a memo in that area. Meant for hot loops and index key blocks.
std::string_view FIELDVIEW(int pos);

// Changing records.
void DBAPPEND();
void DBDELETE();
void DBRECALL();
bool DELETED();
void DBPACK();  // __DBPACK

// Scanning.
void DBEVAL(const Action& action, const Condition& condition = nullptr);
void DBLOCATE(const Condition& condition);  // __DBLOCATE
void DBSETFILTER(const Condition& condition, std::string_view text);

// Indexes. keyText is the expression as written ("cr", "upper(au)"); keyBlock computes it.
void DBCREATEINDEX(std::string_view name, std::string_view keyText, const KeyBlock& keyBlock);
void ORDLISTCLEAR();
void ORDLISTADD(std::string_view name);
bool DBSEEK(std::string_view value);
// ORDKEYVAL(): the controlling index's key of the current record, from the index itself where the
// pointer stands on its entry, so that a walk in index order that needs only the key reads no
// record; empty without a controlling index or at the phantom record.
Text ORDKEYVAL();

// Structure tables, copies and text exchange.
void DBCREATE(std::string_view name);  // __DBCREATE(name): empty structure table, left open
void DBCREATE(std::string_view name,
              std::string_view source);     // __DBCREATE(name, source): table from structure rows, left open
bool DBCOPYXSTRUCT(std::string_view name);  // __DBCOPYXSTRUCT
void DBCOPYSTRUCT(std::string_view name);   // __DBCOPYSTRUCT
// __DBCOPY. An eachRow action runs on every row of the copy as it is written, in the copy's area:
// what copying and then changing every row of the copy gives, with each row written once.
void DBCOPY(std::string_view name, const Condition& condition = nullptr, const Action& eachRow = nullptr);
enum class Exchange { Import, Export };
// __DBSDF (import only). An eachRow action runs on every imported row as it is added, the row being
// the current record: what importing and then changing every row gives, with each row written once.
void DBSDF(Exchange direction, std::string_view file, const Action& eachRow = nullptr);
// __DBDELIM. On export, eachRow runs on every row the export walks, with the walked area current
// (a row marked deleted is walked but not written), so that a pass over the same rows in the same
// order needs no walk of its own; it must leave that area current.
void DBDELIM(Exchange direction, std::string_view file, const Action& eachRow = nullptr);

// Closes every table (pending records, headers, end-of-file marks) without raising errors: used on
// the way out of a failed or interrupted run.
void closeAllQuietly();

}  // namespace av
