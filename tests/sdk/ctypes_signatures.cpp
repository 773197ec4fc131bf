// Writes the Python ctypes signatures of vcam_feed.dll from the library's headers: every call
// marked VCAM_FEED_API with its argument and result types, the result codes and states of the
// headers' enumerations and their numbers (#define VCAM_... 16384), so that a binding is the
// headers' own. Fails, naming what, on a
// declaration it cannot read, a C type it has no ctypes type for, or a call that the DLL's .def
// file does not list (or one the .def lists and no header declares).
//   ctypes_signatures --def vcam_feed.def --out FILE HEADER...
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Call {
    std::string result;
    std::string name;
    std::vector<std::string> arguments;  // the arguments' types
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text without its comments, and without preprocessor lines (their macros are not calls).
std::string Code(const std::string& text) {
    std::string code;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
            code += ' ';
        } else if (text.compare(i, 2, "//") == 0 || (lineStart && text[i] == '#')) {
            while (i < text.size() && text[i] != '\n') {
                // A preprocessor line continues past a backslash at its end.
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                ++i;
            }
            code += '\n';
            lineStart = true;
        } else {
            code += text[i];
            if (text[i] == '\n') {
                lineStart = true;
            } else if (!std::isspace(static_cast<unsigned char>(text[i]))) {
                lineStart = false;
            }
        }
    }
    return code;
}

// Words and the punctuation of declarations: identifiers, numbers, "*", "(", ")", ",", ";", "=".
std::vector<std::string> Tokens(const std::string& code) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < code.size();) {
        const unsigned char c = static_cast<unsigned char>(code[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isalnum(c) || c == '_' || c == '-') {
            std::size_t j = i + 1;
            while (j < code.size() && (std::isalnum(static_cast<unsigned char>(code[j])) || code[j] == '_')) ++j;
            tokens.push_back(code.substr(i, j - i));
            i = j;
        } else {
            tokens.push_back(std::string(1, code[i]));
            ++i;
        }
    }
    return tokens;
}

// A type's tokens as one C type: "const uint8_t*", "VcamFeed**".
std::string TypeOf(const std::vector<std::string>& tokens) {
    std::string type;
    for (const std::string& t : tokens) {
        if (t == "*") {
            type += '*';
        } else {
            type += (type.empty() ? "" : " ") + t;
        }
    }
    return type;
}

bool Fail(const std::string& message) {
    std::fprintf(stderr, "ctypes_signatures: %s\n", message.c_str());
    return false;
}

// main's exit after a failure.
int Stop(const std::string& message) {
    Fail(message);
    return 1;
}

// The calls marked VCAM_FEED_API: "VCAM_FEED_API <result> VCAM_FEED_CALL <name>(<arguments>);".
bool ReadCalls(const std::vector<std::string>& tokens, std::vector<Call>& calls) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != "VCAM_FEED_API") continue;
        std::size_t j = i + 1;
        std::vector<std::string> result;
        while (j < tokens.size() && tokens[j] != "VCAM_FEED_CALL" && tokens[j] != ";") result.push_back(tokens[j++]);
        if (j + 2 >= tokens.size() || tokens[j] != "VCAM_FEED_CALL" || tokens[j + 2] != "(")
            return Fail("a VCAM_FEED_API declaration without VCAM_FEED_CALL <name>(: after " + TypeOf(result));
        Call call{TypeOf(result), tokens[j + 1], {}};
        j += 3;
        std::vector<std::string> argument;
        for (; j < tokens.size() && tokens[j] != ")"; ++j) {
            if (tokens[j] != ",") {
                argument.push_back(tokens[j]);
                continue;
            }
            if (argument.size() < 2) return Fail(call.name + ": an argument without a name");
            argument.pop_back();  // its name
            call.arguments.push_back(TypeOf(argument));
            argument.clear();
        }
        if (j + 1 >= tokens.size() || tokens[j + 1] != ";") return Fail(call.name + ": no ); at its end");
        if (argument.size() == 1 && argument[0] == "void") {
            argument.clear();
        } else if (!argument.empty()) {
            if (argument.size() < 2) return Fail(call.name + ": an argument without a name");
            argument.pop_back();
            call.arguments.push_back(TypeOf(argument));
        }
        calls.push_back(call);
        i = j + 1;
    }
    return true;
}

// The headers' numbers by name: "#define VCAM_... 16384" lines.
void ReadDefines(const std::string& text, std::vector<std::pair<std::string, std::string>>& out) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string directive, name, value, more;
        if (!(words >> directive >> name >> value) || directive != "#define" || (words >> more && more.rfind("/*", 0) != 0))
            continue;
        const bool number = value.find_first_not_of("0123456789") == std::string::npos;
        if (name.rfind("VCAM_", 0) == 0 && number) out.push_back({name, value});
    }
}

// The result codes and states of the enumerations: "VCAM_FEED_ERROR_ARGUMENT = -1".
void ReadConstants(const std::vector<std::string>& tokens, std::vector<std::pair<std::string, std::string>>& out) {
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        const std::string& name = tokens[i];
        const bool ours = name == "VCAM_FEED_OK" || name.rfind("VCAM_FEED_ERROR_", 0) == 0 ||
                          name.rfind("VCAM_STATE_", 0) == 0;
        if (!ours || tokens[i + 1] != "=") continue;
        const std::string& value = tokens[i + 2];
        const bool number = !value.empty() && (std::isdigit(static_cast<unsigned char>(value.back())));
        if (number && (i + 3 >= tokens.size() || tokens[i + 3] == "," || tokens[i + 3] == "}")) out.push_back({name, value});
    }
}

// The ctypes type of each C type the calls use.
const std::map<std::string, std::string>& CtypesTypes() {
    static const std::map<std::string, std::string> types = {
        {"void", "None"},
        {"int", "c_int"},
        {"int32_t", "c_int32"},
        {"int64_t", "c_int64"},
        {"uint32_t", "c_uint32"},
        {"size_t", "c_size_t"},
        {"const char*", "c_char_p"},
        // Frames: bytes, a ctypes array (of a bytearray: (c_uint8 * n).from_buffer(...)) or an address.
        {"uint8_t*", "c_void_p"},
        {"const uint8_t*", "c_void_p"},
        // A feed is an opaque handle.
        {"VcamFeed*", "c_void_p"},
        {"const VcamFeed*", "c_void_p"},
        {"VcamFeed**", "POINTER(c_void_p)"},
        {"int32_t*", "POINTER(c_int32)"},
        {"int64_t*", "POINTER(c_int64)"},
    };
    return types;
}

bool Ctypes(const std::string& type, const std::string& call, std::string& out) {
    const auto it = CtypesTypes().find(type);
    if (it == CtypesTypes().end()) return Fail(call + ": no ctypes type for the C type \"" + type + "\"");
    out = it->second;
    return true;
}

// The names after EXPORTS in a .def file.
std::set<std::string> Exports(const std::string& def) {
    std::set<std::string> names;
    std::istringstream lines(def);
    bool exports = false;
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "EXPORTS") {
            exports = true;
        } else if (exports) {
            names.insert(word);
        }
    }
    return names;
}

bool Write(const std::vector<Call>& calls, const std::vector<std::pair<std::string, std::string>>& constants,
           std::ostream& out) {
    out << "# The ctypes signatures of vcam_feed.dll, 32- and 64-bit: its every call, and the result\n"
           "# codes, states and limits. Generated from sdk/vcam_feed.h, sdk/vcam_feed_layout.h and\n"
           "# sdk/vcam_feed_format.h by\n"
           "# tests/sdk/ctypes_signatures.cpp; a test fails when they no longer match the headers.\n"
           "# Every call is __cdecl: load the DLL with ctypes.CDLL. See docs/feeding-from-other-languages.md.\n"
           "from ctypes import POINTER, c_char_p, c_int, c_int32, c_int64, c_size_t, c_uint32, c_void_p\n\n";
    for (const auto& [name, value] : constants) out << name << " = " << value << "\n";
    out << "\n\ndef declare(library):\n"
           "    \"\"\"Gives the calls of vcam_feed.dll (a ctypes.CDLL) their argument and result types.\"\"\"\n";
    for (const Call& call : calls) {
        std::vector<std::string> arguments;
        for (const std::string& type : call.arguments) {
            std::string ctype;
            if (!Ctypes(type, call.name, ctype)) return false;
            arguments.push_back(ctype);
        }
        std::string result;
        if (!Ctypes(call.result, call.name, result)) return false;
        out << "    library." << call.name << ".argtypes = [";
        for (std::size_t k = 0; k < arguments.size(); ++k) out << (k ? ", " : "") << arguments[k];
        out << "]\n    library." << call.name << ".restype = " << result << "\n";
    }
    out << "    return library\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string def, output;
    std::vector<std::string> headers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--def" && i + 1 < argc) {
            def = argv[++i];
        } else if (arg == "--out" && i + 1 < argc) {
            output = argv[++i];
        } else {
            headers.push_back(arg);
        }
    }
    if (def.empty() || output.empty() || headers.empty()) {
        std::fprintf(stderr, "usage: ctypes_signatures --def vcam_feed.def --out FILE HEADER...\n");
        return 2;
    }
    std::vector<Call> calls;
    std::vector<std::pair<std::string, std::string>> constants;
    for (const std::string& header : headers) {
        const std::string text = ReadFile(header);
        if (text.empty()) return Stop("cannot read " + header);
        const std::vector<std::string> tokens = Tokens(Code(text));
        if (!ReadCalls(tokens, calls)) return 1;
        ReadDefines(text, constants);
        ReadConstants(tokens, constants);
    }
    // The calls in the order of their names, so that moving a declaration changes nothing.
    std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.name < b.name; });
    const std::set<std::string> exported = Exports(ReadFile(def));
    std::set<std::string> declared;
    for (const Call& call : calls) declared.insert(call.name);
    for (const std::string& name : declared) {
        if (!exported.count(name)) return Stop(name + " is marked VCAM_FEED_API but " + def + " does not export it");
    }
    for (const std::string& name : exported) {
        if (!declared.count(name)) return Stop(def + " exports " + name + ", which no header marks VCAM_FEED_API");
    }
    std::ostringstream text;
    if (!Write(calls, constants, text)) return 1;
    std::ofstream out(output, std::ios::binary);
    out << text.str();
    return out ? 0 : Stop("cannot write " + output);
}
