#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace dravon::test
{

// A GoogleTest name for a table row made from its input, as Qt Creator's rows name themselves
// from theirs: a name holds only letters, digits and '_', so letters and digits stay and every
// other character becomes a word ("@n[" is "at_n_open", "v[2]" is "v_open_2_close"), so rows
// hardly ever share one (GoogleTest refuses a table whose rows do).
inline std::string rowName(std::string_view input)
{
    std::string name;
    const auto word = [&name](std::string_view w) {
        if (!name.empty() && name.back() != '_')
            name += '_';
        name += w;
        name += '_';
    };
    for (const char c : input) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
            continue;
        }
        switch (c) {
        case '@':
            word("at");
            break;
        case '/':
            word("slash");
            break;
        case '[':
            word("open");
            break;
        case ']':
            word("close");
            break;
        case '(':
            word("paren");
            break;
        case ')':
            word("shut");
            break;
        case '$':
            word("dollar");
            break;
        case '.':
            word("dot");
            break;
        case '*':
            word("star");
            break;
        case ' ':
            word("space");
            break;
        case '-':
            word("dash");
            break;
        case '_':
            word("underscore");
            break;
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
            word(hex);
        }
        }
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? std::string("empty") : name;
}

} // namespace dravon::test
