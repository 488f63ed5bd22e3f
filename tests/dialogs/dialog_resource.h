// Dialog templates as a module carries them, read back into one plain form:
// on Win32 decoded from the module's RT_DIALOG resources (DLGTEMPLATE or
// DLGTEMPLATEEX bytes), on POSIX copied from the table the module exports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dialog_resource {

struct Control {
    unsigned id = 0;
    std::string class_name;  // "BUTTON", "EDIT", "STATIC", ... or "#atom"
    uint32_t style = 0;
    uint32_t ex_style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string text;  // "#n" for an ordinal
    size_t extra = 0;  // bytes of creation data
};

struct Dialog {
    std::string name;
    bool extended = false;  // DLGTEMPLATEEX
    uint32_t style = 0;
    uint32_t ex_style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;        // empty: none
    std::string class_name;  // empty: the standard dialog class
    std::string caption;
    unsigned point_size = 0;
    std::string font;
    std::vector<unsigned> languages;  // every language the name is stored in
    std::vector<Control> controls;
};

// Every dialog template of the module at `path`, in the order of their names'
// appearance (Win32: resource order; POSIX: table order). On failure, empty
// with `error` set. The module is loaded without running its start-up.
std::vector<Dialog> ReadModuleDialogs(const std::string& path, std::string* error);

#ifdef _WIN32
// Decodes one template's bytes; false (and `error`) when they are malformed.
bool DecodeTemplate(const unsigned char* bytes, size_t size, Dialog* dialog, std::string* error);
#endif

}  // namespace dialog_resource
