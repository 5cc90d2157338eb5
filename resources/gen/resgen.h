// The resource generator: each table file adds its resources to the list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GenResource {
  uint32_t type;
  uint32_t id;
  std::vector<uint8_t> bytes;    // data resources
  std::u16string text;           // string-table entries (type 6)
};

// Adds every resource; false when a table is inconsistent.
bool BuildAllResources(std::vector<GenResource>& out);
bool WriteResourceSource(const char* path, const std::vector<GenResource>& all);
