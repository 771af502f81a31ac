// SPDX-License-Identifier: MIT
#include "locale.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <iterator>
#include <langinfo.h>
#include <string>
#include <strings.h>

namespace {

struct Category {
    int mask;
    const char* variable;
};

// Every category that setlocale(LC_ALL, "") reads from the environment.
constexpr Category categories[] = {
    {LC_CTYPE_MASK, "LC_CTYPE"},
    {LC_NUMERIC_MASK, "LC_NUMERIC"},
    {LC_TIME_MASK, "LC_TIME"},
    {LC_COLLATE_MASK, "LC_COLLATE"},
    {LC_MONETARY_MASK, "LC_MONETARY"},
    {LC_MESSAGES_MASK, "LC_MESSAGES"},
    {LC_PAPER_MASK, "LC_PAPER"},
    {LC_NAME_MASK, "LC_NAME"},
    {LC_ADDRESS_MASK, "LC_ADDRESS"},
    {LC_TELEPHONE_MASK, "LC_TELEPHONE"},
    {LC_MEASUREMENT_MASK, "LC_MEASUREMENT"},
    {LC_IDENTIFICATION_MASK, "LC_IDENTIFICATION"},
};

constexpr const char* utf8_locale = "C.UTF-8";

// Whether the environment names, for the categories in `mask`, locales this system has; with
// `utf8`, also whether its character set is UTF-8. Looked at without changing the process's
// own locale.
bool environment_loads(int mask, bool utf8 = false) {
    const locale_t locale = newlocale(mask, "", nullptr);
    if (!locale)
        return false;
    const bool ok = !utf8 || strcasecmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return ok;
}

// The variable's value, empty when it is unset; setlocale() takes the two alike.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

void UseUtf8CharacterType() {
    // Nothing set, as for a cron job: every category is "C", and no locale need be loaded to
    // know it (--print then maps no locale files at all).
    if (variable("LC_ALL").empty() && variable("LANG").empty() &&
        std::none_of(std::begin(categories), std::end(categories),
                     [](const Category& c) { return !variable(c.variable).empty(); })) {
        setenv("LC_CTYPE", utf8_locale, 1);
        return;
    }
    if (environment_loads(LC_ALL_MASK, true))
        return;
    // LC_ALL outranks LC_CTYPE: spelled out per category, its value stays for all but this one.
    if (const std::string all = variable("LC_ALL"); !all.empty()) {
        for (const Category& c : categories)
            setenv(c.variable, all.c_str(), 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_CTYPE", utf8_locale, 1);
    // One category naming a locale the system lacks fails the toolkit's setlocale(LC_ALL, "")
    // as a whole, which leaves the character type "C" after all. The toolkit chooses its
    // translations from LANGUAGE before LC_MESSAGES, so the language of messages survives there.
    for (const Category& c : categories) {
        if (environment_loads(c.mask))
            continue;
        if (c.mask == LC_MESSAGES_MASK && variable("LANGUAGE").empty()) {
            std::string messages = variable(c.variable);
            if (messages.empty())
                messages = variable("LANG");
            setenv("LANGUAGE", messages.substr(0, messages.find_first_of(".@")).c_str(), 1);
        }
        setenv(c.variable, utf8_locale, 1);
    }
}
