/* The body of a stand-in for the Python runtime DLL: its .def file exports
   every function name of the real runtime as stand_in_function and every data
   name as stand_in_data. Enough for a module to load; nothing may call it. */
void stand_in_function(void) {}
char stand_in_data[256];
