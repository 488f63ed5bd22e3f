// A module without templates of its own that depends on one with them: its
// dialogs are not found in its dependency, as resources are per module.
extern "C" int DialogTestTemplatesDependency();

extern "C" __attribute__((visibility("default"))) int DependentModuleUses() {
    return DialogTestTemplatesDependency();
}
