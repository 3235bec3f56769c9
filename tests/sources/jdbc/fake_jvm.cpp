// A shared library that is not a Java VM: it lacks JNI_CreateJavaVM.
extern "C" int quillon_not_a_jvm() {
    return 0;
}
