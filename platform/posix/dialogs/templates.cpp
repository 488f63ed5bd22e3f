// Templates: found in the module's own table, as resources are on Win32,
// and made into a dialog and its controls.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include "../loaded_modules.h"
#include "text_layout.h"
#include "texts.h"
#include "window.h"

namespace dialogs {

namespace {

// Class names match without regard to case, as on Win32. Null tells the callers that the class is
// unknown.
const ControlOps* OpsForClass(const char* class_name) {
    if (class_name == nullptr) return nullptr;
    if (strcasecmp(class_name, "BUTTON") == 0) return &kButtonOps;
    if (strcasecmp(class_name, "EDIT") == 0) return &kEditOps;
    if (strcasecmp(class_name, "STATIC") == 0) return &kStaticOps;
    if (strcasecmp(class_name, "HYPERTEXT") == 0) return &kHypertextOps;
    return nullptr;
}

// Templates are the module's own, as resources are on Win32: a table that
// a library the module depends on defines does not count.
const DialogTemplateTable* TemplateTable(HINSTANCE instance, std::string& error) {
    // An instance is used directly as a dlopen handle; null stands for the main program, as on
    // Win32.
    void* handle = instance;
    if (instance == nullptr) {
        handle = dlopen(nullptr, RTLD_NOW);
    } else {
        std::string file_name;
        // Tests the handle before dlsym gets it, since dlsym needs one that dlopen gave. The name
        // itself is not used.
        if (!LoadedModuleFileName(instance, file_name)) {
            error = texts::kBadModule;
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    void* symbol = dlsym(handle, WINPLAT_DIALOG_TEMPLATES_SYMBOL);
    // dlsym on a handle also searches the libraries the module depends on. The link map of the
    // module is therefore compared with that of the object holding the symbol, and a table from
    // elsewhere counts as not found.
    if (symbol && instance) {
        link_map* own = nullptr;
        link_map* defining = nullptr;
        Dl_info info;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
            dladdr1(symbol, &info, reinterpret_cast<void**>(&defining), RTLD_DL_LINKMAP) == 0 ||
            defining != own)
            symbol = nullptr;
    }
    // Gives back the reference that dlopen took above; the main program stays loaded, so the
    // symbol remains valid.
    if (instance == nullptr) dlclose(handle);
    if (symbol == nullptr) {
        error = texts::kNoTemplates;
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    return static_cast<const DialogTemplateTable*>(symbol);
}

// A small integer in place of a pointer must not be read as a string. MAKEINTRESOURCE(101) becomes
// "#101", so a table names its numbered templates that way.
std::string TemplateLabel(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return Format("#%u", unsigned(uintptr_t(name)));
    return name;
}

}  // namespace

// Gives null for an unknown class. The control keeps a pointer to the dialog, so the dialog must
// not move in memory afterwards; the callers hold it by unique_ptr.
std::unique_ptr<Control> MakeControl(Dialog& dialog, const DialogControlTemplate& item) {
    const ControlOps* ops = OpsForClass(item.class_name);
    if (ops == nullptr) return nullptr;
    auto control = std::make_unique<Control>();
    control->dialog = &dialog;
    control->id = item.id;
    control->ops = ops;
    control->style = item.style;
    control->ex_style = item.ex_style;
    control->x = item.x;
    control->y = item.y;
    control->cx = item.cx;
    control->cy = item.cy;
    control->text = item.text ? item.text : "";
    control->state = ops->initial_state;
    // Called last, when the text and the class's initial state are both in place for it to work
    // on.
    ops->text_set(*control);
    return control;
}

}  // namespace dialogs

using dialogs::Dialog;
using dialogs::DialogFromHandle;

// Finds the template, builds the dialog with its controls and runs it. Failures before the run are
// reported, set the last error and give -1.
WINPLAT_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner,
                                           DLGPROC procedure, LPARAM init_param) {
    std::string label = template_name ? dialogs::TemplateLabel(template_name) : "(null)";
    std::string caller = "DialogBoxParamA(" + label + ")";
    std::string error;
    const DialogTemplateTable* table = dialogs::TemplateTable(instance, error);
    const DialogTemplate* found = nullptr;
    // Reached only with a table, so when the module itself is at fault, the error from
    // TemplateTable is kept.
    if (table && template_name == nullptr) {
        error = dialogs::texts::kNoSuchTemplate;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    } else if (table) {
        // The first template with the name wins, compared without regard to case.
        for (int i = 0; i < table->count && found == nullptr; ++i) {
            const DialogTemplate& candidate = table->templates[i];
            if (candidate.name && strcasecmp(candidate.name, label.c_str()) == 0)
                found = &candidate;
        }
        if (found == nullptr) {
            error = dialogs::texts::kNoSuchTemplate;
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        }
    }
    if (found == nullptr) {
        dialogs::ReportError(
            dialogs::Format(dialogs::texts::kCannotShow, caller.c_str(), error.c_str()));
        return -1;
    }
    auto dialog = std::make_unique<Dialog>();
    dialog->name = found->name;
    dialog->procedure = procedure;
    dialog->owner = DialogFromHandle(owner);
    dialog->owner_handle = owner;
    dialog->style = found->style;
    dialog->ex_style = found->ex_style;
    dialog->x = found->x;
    dialog->y = found->y;
    dialog->cx = found->cx;
    dialog->cy = found->cy;
    for (int i = 0; i < found->control_count; ++i) {
        auto control = dialogs::MakeControl(*dialog, found->controls[i]);
        // One unknown class refuses the whole dialog. Nothing has been shown and the procedure has
        // not been called yet; the unique_ptr frees the controls made so far.
        if (control == nullptr) {
            dialogs::ReportError(dialogs::Format(dialogs::texts::kCannotShow, caller.c_str(),
                                                 dialogs::texts::kUnknownClass));
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return -1;
        }
        dialog->controls.push_back(std::move(control));
    }
    // RunDialog takes ownership, so the dialog must not be touched here afterwards.
    return dialogs::RunDialog(std::move(dialog), init_param, caller);
}
