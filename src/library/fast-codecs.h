// The JSON and CSV codecs' C++ fast paths, handed to 05-codecs.zuv through its private
// context. The section's PARSE rules stay the definition: each routine answers what they
// would, and gives up (none) on anything it does not take, so the rules run and report
// exactly as before.
#pragma once
#include "memory/cell.h"

namespace zuv::library {

// decode: text [string!]. A one-value block holding what the decoding rules make of the text
// from its index (maps for objects, blocks for arrays, strings, integers, floats, logic
// values and none), or none when the text is not valid JSON or nests deeper than the rules
// allow. Names and numbers go through the rules' own routines (codecs.h); the text is read in
// its own buffer, and each block and map is made at its exact size.
Cell* json_decode(Cell** args);

// encode: value indent [string! none!] ascii. The JSON text the encoding rules write for the
// value (compact, or pretty with the indent; \u escapes for all but ASCII when ascii is
// set), written straight into the new string, or none when the value holds anything but
// none, logic values, integers, finite floats and percents, strings, blocks and maps with
// string or word keys, or holds a block or map inside itself. Nesting deeper than the
// decoder reads (500 levels) raises internal/too-deep, as the rules do.
Cell* json_encode(Cell** args);

// rows: data [string!] delimiter [char!] quote [char!] header. The records of CSV text from
// its index, each a new block of new strings (the header's first when header is set), as
// the reading rules of load-csv make them without /trim. None when the rules would stop
// early or answer an error: an empty text, a quoted field not closed or not followed by the
// delimiter or a line end, records of different lengths, or with header, a text with no line
// end after the header or nothing after it.
Cell* csv_rows(Cell** args);

// encode: data [block!] delimiter [char! string!] quote [char!] size [integer! none!]. The CSV
// text the writing rules make of a block of block records from its index (size none) or of a
// flat block taken size values at a time, or none when a record is not a block!, the
// records' lengths differ or the flat block's is not a multiple of size: the rules then raise
// or answer the error.
Cell* csv_encode(Cell** args);

// encode-records: data [block!] delimiter [char! string!] quote [char!]. The CSV text the
// writing rules make of a block of maps or of objects from its index: a header of the fields'
// names in the order they first come, then each record's values under them, a field it lacks
// (or one that is none or false) written empty. None when a record is of another type than
// the first, a map has a key that is not a word, the first record has two names that differ
// only in case, or a field is unset: the rules then take the data.
Cell* csv_encode_records(Cell** args);

// encode-columns: data [map! object!] delimiter [char! string!] quote [char!]. The CSV text
// the writing rules make of a map or object of columns: a header of its keys, then a line
// for each position of the columns. None when it has no keys, or a column is not a block!
// or is of another length than the first: the rules then raise or answer the error.
Cell* csv_encode_columns(Cell** args);

}  // namespace zuv::library
