/*
 * Turns the dialog templates in a module file into Dialog values, by a different route on each
 * platform. On Windows it enumerates the RT_DIALOG resources and parses the binary form of each
 * through Reader, which remembers a failed read so that DecodeTemplate can check once at the end.
 * Elsewhere it copies a table of structures that the module exports. Both routes copy the text
 * they keep, because the module is released before the list is returned.
 */
#include "dialog_resource.h"

#include <cstdio>

#include "winapi.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace dialog_resource {

#ifdef _WIN32
namespace {

// "#n", the form in which resource tools name an ordinal.
std::string Ordinal(uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "#%u", static_cast<unsigned>(value));
    return text;
}

// A cursor over the template's bytes that refuses to read past the end.
class Reader {
  public:
    Reader(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool ok() const { return ok_; }
    size_t offset() const { return offset_; }

    uint16_t Word() {
        if (!Need(2)) return 0;
        // Put together byte by byte, low byte first, so the position need not be aligned: 34 12
        // gives 0x1234.
        uint16_t value = static_cast<uint16_t>(bytes_[offset_] | (bytes_[offset_ + 1] << 8));
        offset_ += 2;
        return value;
    }
    uint32_t Dword() {
        // The low half is read in a statement of its own because the order of two Word() calls
        // within one expression is not fixed.
        uint32_t low = Word();
        return low | (static_cast<uint32_t>(Word()) << 16);
    }
    // Coordinates are signed: 0xFFF6 becomes -10, not 65526.
    int Short() { return static_cast<int16_t>(Word()); }
    uint8_t Byte() {
        if (!Need(1)) return 0;
        return bytes_[offset_++];
    }
    // A NUL-terminated UTF-16 string, kept as ASCII (the templates are).
    std::string String() {
        std::string text;
        // A failed Word() returns 0 as well, so a string without its terminator stops at the end
        // of the data. A character outside the 16-bit range is two units and becomes two question
        // marks.
        for (uint16_t unit = Word(); ok_ && unit != 0; unit = Word()) {
            text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        return text;
    }
    // sz_Or_Ord: 0 (none), 0xFFFF then an ordinal, or a string.
    std::string StringOrOrdinal() {
        if (!Need(2)) return {};
        // Looks at the first word without moving on, since it may already be the first character
        // of a string. FFFF 0081 gives "#129"; a lone 0 goes to String(), which consumes it and
        // returns an empty string.
        uint16_t first = static_cast<uint16_t>(bytes_[offset_] | (bytes_[offset_ + 1] << 8));
        if (first == 0xFFFF) {
            Word();
            return Ordinal(Word());
        }
        return String();
    }
    // Rounds up to a multiple of four counted from the start of the template: 6 becomes 8, and 8
    // stays 8. This can step past the end, which the next Need() catches.
    void AlignDword() { offset_ = (offset_ + 3) & ~static_cast<size_t>(3); }
    void Skip(size_t count) {
        if (Need(count)) offset_ += count;
    }

  private:
    // Failure is permanent: once one request has run past the end, later ones are refused too,
    // even if they would fit. Readers then return zeros or empty strings, and callers may put off
    // checking ok().
    bool Need(size_t count) {
        if (offset_ + count > size_) ok_ = false;
        return ok_;
    }
    const unsigned char* bytes_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

// The predefined control classes by their atoms.
std::string ClassName(const std::string& name_or_ordinal) {
    // Only ordinals are translated. A class stored as a string keeps its spelling, so "#128"
    // becomes "BUTTON" but "Button" stays as it is.
    static const struct {
        const char* ordinal;
        const char* name;
    } kAtoms[] = {{"#128", "BUTTON"},  {"#129", "EDIT"},      {"#130", "STATIC"},
                  {"#131", "LISTBOX"}, {"#132", "SCROLLBAR"}, {"#133", "COMBOBOX"}};
    for (const auto& atom : kAtoms) {
        if (name_or_ordinal == atom.ordinal) return atom.name;
    }
    return name_or_ordinal;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
    auto* names = reinterpret_cast<std::vector<std::string>*>(list);
    // An ordinal name is a small number held in the pointer itself and must not be dereferenced.
    // The "#n" text made from it is also a form the resource functions accept, so the lookups by
    // name can use it unchanged.
    names->push_back(IS_INTRESOURCE(name) ? Ordinal(reinterpret_cast<uintptr_t>(name))
                                          : std::string(name));
    return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<unsigned>*>(list)->push_back(language);
    return TRUE;
}

}  // namespace

// The caller sets dialog->name beforehand, as the error text uses it. When this returns false the
// dialog may be partly filled and should be dropped.
bool DecodeTemplate(const unsigned char* bytes, size_t size, Dialog* dialog, std::string* error) {
    Reader in(bytes, size);
    uint16_t version = in.Word();
    uint16_t signature = in.Word();
    // An extended template opens with the words 1 and 0xFFFF. In a plain one the same four bytes
    // are the style, so the other branch starts over with a new reader; it also finds the style
    // before the extended style, not after it.
    dialog->extended = version == 1 && signature == 0xFFFF;
    unsigned count = 0;
    if (dialog->extended) {
        in.Dword();  // help id
        dialog->ex_style = in.Dword();
        dialog->style = in.Dword();
    } else {
        Reader again(bytes, size);
        dialog->style = again.Dword();
        dialog->ex_style = again.Dword();
        in = again;
    }
    count = in.Word();
    dialog->x = in.Short();
    dialog->y = in.Short();
    dialog->cx = in.Short();
    dialog->cy = in.Short();
    dialog->menu = in.StringOrOrdinal();
    dialog->class_name = in.StringOrOrdinal();
    dialog->caption = in.String();
    if (dialog->style & (DS_SETFONT | DS_SHELLFONT)) {
        dialog->point_size = in.Word();
        if (dialog->extended) {
            in.Word();  // weight
            in.Byte();  // italic
            in.Byte();  // character set
        }
        dialog->font = in.String();
    }
    // Testing ok() keeps a large count in a truncated template from adding thousands of empty
    // controls.
    for (unsigned i = 0; i < count && in.ok(); ++i) {
        // Each control starts on a four-byte boundary, while the strings before it can end on any
        // even offset.
        in.AlignDword();
        Control control;
        if (dialog->extended) {
            in.Dword();  // help id
            control.ex_style = in.Dword();
            control.style = in.Dword();
        } else {
            control.style = in.Dword();
            control.ex_style = in.Dword();
        }
        control.x = in.Short();
        control.y = in.Short();
        control.cx = in.Short();
        control.cy = in.Short();
        // The id is 32 bits wide in the extended form and 16 in the plain one, so an id of -1
        // reads as 0xFFFFFFFF in the first and as 0xFFFF in the second.
        control.id = dialog->extended ? in.Dword() : in.Word();
        control.class_name = ClassName(in.StringOrOrdinal());
        control.text = in.StringOrOrdinal();
        control.extra = in.Word();
        in.Skip(control.extra);
        dialog->controls.push_back(control);
    }
    if (!in.ok()) {
        *error = "template " + dialog->name + " ends inside its data";
        return false;
    }
    return true;
}

// The result is all or nothing: one template that cannot be found or decoded empties the list. An
// empty list alone is no sign of failure, since a module without dialogs gives one too and leaves
// *error untouched.
std::vector<Dialog> ReadModuleDialogs(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        *error = "cannot load " + path + " as a data file, error " + std::to_string(GetLastError());
        return {};
    }
    std::vector<std::string> names;
    EnumResourceNamesA(module, RT_DIALOG, CollectName, reinterpret_cast<LONG_PTR>(&names));
    std::vector<Dialog> dialogs;
    for (const std::string& name : names) {
        Dialog dialog;
        dialog.name = name;
        EnumResourceLanguagesA(module, RT_DIALOG, name.c_str(), CollectLanguage,
                               reinterpret_cast<LONG_PTR>(&dialog.languages));
        HRSRC found = FindResourceExA(module, RT_DIALOG, name.c_str(),
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (!bytes) {
            *error = "template " + name + " has no English (United States) version";
            dialogs.clear();
            // Leaves the loop instead of returning, so that the module is still freed below.
            break;
        }
        // The bytes belong to the loaded module and are valid only until FreeLibrary, so they are
        // decoded here, inside the loop.
        if (!DecodeTemplate(static_cast<const unsigned char*>(bytes), SizeofResource(module, found),
                            &dialog, error)) {
            dialogs.clear();
            break;
        }
        dialogs.push_back(dialog);
    }
    FreeLibrary(module);
    return dialogs;
}

#else

std::vector<Dialog> ReadModuleDialogs(const std::string& path, std::string* error) {
    // dlopen alone: the module's start-up (DllMain) does not run.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        *error = "cannot open " + path + ": " + dlerror();
        return {};
    }
    const auto* table =
        static_cast<const DialogTemplateTable*>(dlsym(module, WINPLAT_DIALOG_TEMPLATES_SYMBOL));
    std::vector<Dialog> dialogs;
    if (!table) {
        *error = path + " exports no " WINPLAT_DIALOG_TEMPLATES_SYMBOL;
    } else {
        for (int i = 0; i < table->count; ++i) {
            const DialogTemplate& in = table->templates[i];
            Dialog dialog;
            dialog.name = in.name;
            dialog.style = in.style;
            dialog.ex_style = in.ex_style;
            dialog.x = in.x;
            dialog.y = in.y;
            dialog.cx = in.cx;
            dialog.cy = in.cy;
            // A std::string cannot be made from a null pointer, so absent text becomes an empty
            // string, here and in the controls.
            dialog.font = in.font_name ? in.font_name : "";
            dialog.point_size = in.point_size;
            dialog.languages.push_back(in.language);
            for (int c = 0; c < in.control_count; ++c) {
                const DialogControlTemplate& from = in.controls[c];
                Control control;
                control.id = from.id;
                control.class_name = from.class_name ? from.class_name : "";
                control.style = from.style;
                control.ex_style = from.ex_style;
                control.x = from.x;
                control.y = from.y;
                control.cx = from.cx;
                control.cy = from.cy;
                control.text = from.text ? from.text : "";
                dialog.controls.push_back(control);
            }
            dialogs.push_back(dialog);
        }
    }
    // The table and its strings live in the module, so this has to come after the last copy. A
    // missing table also passes through here, with an empty list.
    dlclose(module);
    return dialogs;
}

#endif

}  // namespace dialog_resource
