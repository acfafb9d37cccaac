// A library without DllMain that links a probe which has one.
extern "C" int ModuleProbeAnswer(void);

extern "C" int ModuleProbeBareAnswer(void) {
    return ModuleProbeAnswer() + 1;
}
