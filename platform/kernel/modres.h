// How a module carries what a Windows image carries in its headers: its resource table,
// its named exports and its entry point. Each DLL exports QvModuleImage().
#pragma once
#include "platform/kernel/types.h"

struct QvResource {
  uint32_t type;          // numeric resource type (RT_* or a private number such as 514)
  uint32_t id;            // numeric resource id; string-table entries use the string id
  const void* data;
  uint32_t size;          // bytes (string-table entries: characters, without terminator)
};

struct QvExport {
  const char* name;       // name a caller may ask GetProcAddress for
  void* address;
};

typedef BOOL (*QvEntryPoint)(HINSTANCE module, DWORD reason, LPVOID reserved);

struct QvModuleImage {
  const QvResource* resources;
  uint32_t resourceCount;
  const QvExport* exports;      // names that differ from the symbols (may be NULL)
  uint32_t exportCount;
  QvEntryPoint entry;           // called on attach and detach (may be NULL)
};

// The symbol the loader looks up in each module.
#define QV_MODULE_IMAGE_SYMBOL "QvImage"
typedef const QvModuleImage* (*QvModuleImageFn)(void);
