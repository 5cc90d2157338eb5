// Kernel-mode additions of the NT 4.0 graphics DLL.
