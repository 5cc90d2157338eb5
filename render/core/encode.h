// The compact vector encoding: the command alphabet registered with the printer once per job.
#pragma once
#include "platform/kernel/types.h"

// The names of the 13 compact commands one after the other; a command's number is its 1-based
// position in the list.
inline constexpr CHAR szCommands[] = "bGlGpGeGrGbgpGenpGmvpGlnpGbzpGclpGcapGdrpG";
constexpr DWORD QV_COMPACT_COMMANDS_LENGTH = sizeof szCommands - 1;
static_assert(QV_COMPACT_COMMANDS_LENGTH == 42);

const CHAR* QVEncodeGetCommands(void);
