// Spool-side job filter of the NT 3.51 graphics DLL.
