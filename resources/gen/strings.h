// Base ids of the strings that the data resources name (loaded at base id + 10000).
#pragma once
#include <cstdint>

enum : uint16_t {
  IDS_NO_ASSIGNMENT = 0,
  IDS_USER_DEFINED_SIZE = 18,
  // Paper names: 20 to 48, one per row of the paper table.
  IDS_PAPER_FIRST = 20,
  // Resolutions.
  IDS_RES_1200_CLASS = 60,
  IDS_RES_600 = 61,
  IDS_RES_600_CLASS = 62,
  IDS_RES_300 = 63,
  // Paper kinds: 100 + the kind's value; paper types: 120 + the type's value.
  IDS_PAPERKIND = 100,
  IDS_PAPERTYPE = 120,
  // Paper sources.
  IDS_SRC_LOWER_CASSETTE1 = 201,
  IDS_SRC_LOWER_CASSETTE2 = 202,
  IDS_SRC_AUTO_SELECTION = 208,
  IDS_SRC_LOWER_CASSETTE = 210,
  IDS_SRC_MANUAL_FEED = 211,
  IDS_SRC_MP_TRAY = 215,
  // Output trays.
  IDS_TRAY_FACE_DOWN = 256,
  IDS_TRAY_FACE_UP = 257,
};
