// Locale data: the month names and currency codes of system/locale and the money-digits
// option, with the built-in English months and default currency list until system exists.
#include "datatypes/integer.h"
#include "datatypes/locale.h"

#include <iterator>

#include "datatypes/block.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "memory/case-folding.h"
#include "memory/upcalls.h"
#include "memory/symbol.h"

namespace zuv::locale {

namespace {

// The built-in English month names, month m at index m - 1. month_name uses them only while
// system/locale/months does not exist.
constexpr std::string_view months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// The default currency codes, used while system/locale/currencies/list does not exist. A
// currency's number is its position counted from 1, so moving a code changes the number
// currency_index gives and currency_name expects.
constexpr std::string_view currencies[] = {
    "AED", "AFN", "ALL", "AMD", "ANG", "AOA", "ARS", "AUD", "AWG", "AZN", "BAM", "BBD",
    "BDT", "BTC", "BGN", "BHD", "BIF", "BMD", "BND", "BOB", "BRL", "BSD", "BTN", "BWP",
    "BYN", "BZD", "CAD", "CDF", "CHF", "CKD", "CLP", "CNY", "COP", "CRC", "CUC", "CUP",
    "CVE", "CZK", "DJF", "DKK", "DOP", "DZD", "EGP", "ERN", "ETB", "ETH", "EUR", "FJD",
    "FKP", "FOK", "GBP", "GEL", "GGP", "GHS", "GIP", "GMD", "GNF", "GTQ", "GYD", "HKD",
    "HNL", "HRK", "HTG", "HUF", "IDR", "ILS", "IMP", "INR", "IQD", "IRR", "ISK", "JEP",
    "JMD", "JOD", "JPY", "KES", "KGS", "KHR", "KID", "KMF", "KPW", "KRW", "KWD", "KYD",
    "KZT", "LAK", "LBP", "LKR", "LRD", "LSL", "LYD", "MAD", "MDL", "MGA", "MKD", "MMK",
    "MNT", "MOP", "MRU", "MUR", "MVR", "MWK", "MXN", "MYR", "MZN", "NAD", "NGN", "NIO",
    "NOK", "NPR", "NZD", "OMR", "PAB", "PEN", "PGK", "PHP", "PKR", "PLN", "PND", "PRB",
    "PYG", "QAR", "ZUV", "RON", "RSD", "RUB", "RWF", "SAR", "SBD", "SCR", "SDG", "SEK",
    "SGD", "SHP", "SLL", "SLS", "SOS", "SRD", "SSP", "STN", "SYP", "SZL", "THB", "TJS",
    "TMT", "TND", "TOP", "TRY", "TTD", "TVD", "TWD", "TZS", "UAH", "UGX", "USD", "UYU",
    "UZS", "VES", "VND", "VUV", "WST", "CFA", "XAF", "XCD", "XOF", "CFP", "XPF", "YER",
    "ZAR", "ZMW",
};
// Pins the count: an added or dropped code fails the build. Before system exists, currency_count
// reports this count.
static_assert(std::size(currencies) == 170);

// system/locale/currencies/list, or null before it exists.
Cell* currency_list() {
    Cell* list = upcall::calls.system_field({"locale", "currencies", "list"});
    // A field that exists but is not a block counts as absent, so the callers fall back to the
    // built-in table.
    return list && list->is(Type::block) ? list : nullptr;
}

// A word's spelling, of any word kind. Any other value gives empty text, so a non-word entry in
// the list matches no code.
std::string word_text(const Cell* c) {
    if (!scalar::any_word_q(c->type())) return {};
    int32_t id = word::symbol_of(c);
    return std::string(symbol::name(id), symbol::name_length(id));
}

}  // namespace

std::optional<std::string> month_name(int32_t m) {
    // Months outside 1..12 give nothing.
    if (m < 1 || m > 12) return std::nullopt;
    Cell* list = upcall::calls.system_field({"locale", "months"});
    if (!list) return std::string(months[m - 1]);
    // Once system has its months there is no English fallback. For example, m = 3 with a two-entry
    // block gives nothing, as do a non-block field and a non-string entry.
    if (!list->is(Type::block) || m > series::length(list)) return std::nullopt;
    Cell* name = block::head(list) + (m - 1);
    if (!name->is(Type::string)) return std::nullopt;
    return string::to_utf8(name);
}

int32_t currency_count() {
    Cell* list = currency_list();
    return list ? series::length(list) : static_cast<int32_t>(std::size(currencies));
}

std::string currency_name(int32_t index) {
    Cell* list = currency_list();
    // The built-in table is indexed without a check, so index must be 1..170 before system exists.
    // With the list, an index out of its range gives empty text.
    if (!list) return std::string(currencies[index - 1]);
    return index >= 1 && index <= series::length(list) ? word_text(block::head(list) + (index - 1)) : std::string();
}

// Compares ignoring ASCII letter case and gives the 1-based position of the first match, or 0 when
// none matches.
int32_t currency_index(std::string_view code_in) {
    std::string code(code_in);  // the caller's text may live in a buffer that moves
    Cell* list = currency_list();
    if (!list) {
        for (int32_t i = 0; i < static_cast<int32_t>(std::size(currencies)); ++i)
            if (case_folding::same_ascii_ci(currencies[i], code)) return i + 1;
        return 0;
    }
    int32_t n = series::length(list);
    for (int32_t i = 0; i < n; ++i) {
        Cell* c = block::head(list) + i;
        // Only word entries are compared; any other value in the list is skipped.
        if (scalar::any_word_q(c->type()) && case_folding::same_ascii_ci(word_text(c), code)) return i + 1;
    }
    return 0;
}

int32_t money_digits() {
    Cell* digits = upcall::calls.system_field({"options", "money-digits"});
    // Without an integer! at system/options/money-digits, 2 digits are used.
    return digits && digits->is(Type::integer) ? integer::get(digits) : 2;
}

}  // namespace zuv::locale
