// A tiny real shared library that the plug-in export tests package as a bundle module.
extern "C" int tessarvolind_tiny_module_answer() { return 42; }
