/* A stand-in for the outside remote-setup library: writes its arguments, one line
   "address|port|password|language", to the file named by OVIK_STUB_RECORD. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((visibility("default"))) int OvikSetupRun(const char* address, int port, const char* password, unsigned char language) {
  const char* record = getenv("OVIK_STUB_RECORD");
  if (record == NULL) return 0;
  FILE* f = fopen(record, "w");
  if (f == NULL) return 0;
  fprintf(f, "%s|%d|%s|%u\n", address, port, password, (unsigned)language);
  fclose(f);
  return 1;
}
