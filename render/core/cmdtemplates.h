// The printer-language command templates: format strings for QVPrintChnl, constant commands
// and the data bytes some commands carry. A template begins with the byte 0x1D (GS) unless it
// is a piece that continues a command begun by another template.
#pragma once
#include "platform/kernel/types.h"

// Joined to each command's text by string-literal concatenation, so every GS template starts with
// the byte 0x1D and sizeof counts that byte.
#define QV_GS "\x1D"

// No GS: this piece appends one more semicolon-separated number to a command already opened by
// GS_HEADER or by an earlier GS_PARAM, so a command can be given any number of parameters by
// repeated prints.
inline constexpr CHAR GS_PARAM[] = ";%d";
// Opens a command with GS and its first number only; the letters that close it come from a piece
// without GS. For example, GS_HEADER with 10, then GS_PARAM with 20, then GS_C_dlG give GS
// followed by 10;20dlG.
inline constexpr CHAR GS_HEADER[] = QV_GS "%d";
// Most variable templates are GS, semicolon-separated numbers and then the command letters. Each
// %d takes one signed 32-bit argument, so the caller must pass exactly one argument per
// conversion, in order.
inline constexpr CHAR GS_V_caE[] = QV_GS "%d;%d;%d;%dcaE";
inline constexpr CHAR GS_V_lpG[] = QV_GS "%d;%dlpG";
inline constexpr CHAR GS_V_lwG[] = QV_GS "%d;%d;%dlwG";
inline constexpr CHAR GS_V_spE[] = QV_GS "%d;%d;%dspE";
inline constexpr CHAR GS_V_spbE[] = QV_GS "%d;%d;%d;%dsp{E";
inline constexpr CHAR GS_V_dmG[] = QV_GS "%ddmG";
inline constexpr CHAR GS_V_owE[] = QV_GS "%dowE";
// %l takes a signed 32-bit value just as %d does; the { among the letters is plain text and is
// copied as it stands.
inline constexpr CHAR GS_V_bibI[] = QV_GS "%l;%d;%d;%dbi{I";
inline constexpr CHAR GS_V_X[] = QV_GS "%dX";
inline constexpr CHAR GS_V_Y[] = QV_GS "%dY";
inline constexpr CHAR GS_V_rG[] = QV_GS "%d;%d;%d;%d;%drG";
// The four %T values are given in thousandths and written through QV1000thLongToChnl; the last %d
// is a plain integer.
inline constexpr CHAR GS_V_eG[] = QV_GS "%T;%T;%T;%T;%deG";
inline constexpr CHAR GS_V_coO[] = QV_GS "%dcoO";
inline constexpr CHAR GS_V_TmuE[] = QV_GS "%d;%TmuE";
inline constexpr CHAR GS_V_drE[] = QV_GS "%d;%d;%ddrE";
inline constexpr CHAR GS_V_isE[] = QV_GS "%disE";
inline constexpr CHAR GS_V_poE[] = QV_GS "%dpoE";
inline constexpr CHAR GS_V_loE[] = QV_GS "%d;%dloE";
inline constexpr CHAR GS_V_abP[] = QV_GS "%dabP";
inline constexpr CHAR GS_V_ilG[] = QV_GS "%dilG";
// %s inserts the caller's string unchanged. A NULL string inserts nothing, which leaves only GS
// followed by psE.
inline constexpr CHAR GS_V_PrepsE[] = QV_GS "%spsE";
// %u writes an unsigned value and skips the letter after it, so the d after each %u never reaches
// the output. With 10 and 20 the bytes are GS followed by -1;10;20psE.
inline constexpr CHAR GS_V_psE[] = QV_GS "-1;%ud;%udpsE";
inline constexpr CHAR GS_V_iuE[] = QV_GS "%siuE";
inline constexpr CHAR GS_V_bcI[] = QV_GS "%dbcI";
inline constexpr CHAR GS_V_iaF[] = QV_GS "%diaF";
inline constexpr CHAR GS_V_ipP[] = QV_GS "%dipP";
inline constexpr CHAR GS_V_sarG[] = QV_GS "%dsarG";
inline constexpr CHAR GS_V_irG[] = QV_GS "%dirG";
inline constexpr CHAR GS_V_wfE[] = QV_GS "%d;%dwfE";
inline constexpr CHAR GS_V_tsE[] = QV_GS "%dtsE";
inline constexpr CHAR GS_V_ptE[] = QV_GS "%dptE";
// No GS: these four end a command whose GS and numbers were written by an earlier print.
inline constexpr CHAR GS_C_dlG[] = "dlG";  // no GS
inline constexpr CHAR GS_C_lG[] = "lG";  // no GS
inline constexpr CHAR GS_C_pG[] = "pG";  // no GS
inline constexpr CHAR GS_C_bG[] = "bG";  // no GS
inline constexpr CHAR GS_C_rhE[] = QV_GS "rhE";
// A single byte, 0x0C, with no GS; its table entry has a cbText of 1.
inline constexpr CHAR GS_C_FF[] = "\x0C";  // form feed
inline constexpr CHAR GS_C_1mmE[] = QV_GS "1mmE";
inline constexpr CHAR GS_C_0alfP[] = QV_GS "0alfP";
inline constexpr CHAR GS_C_0affP[] = QV_GS "0affP";
inline constexpr CHAR GS_C_1cmE[] = QV_GS "1cmE";
inline constexpr CHAR GS_C_0boP[] = QV_GS "0boP";
inline constexpr CHAR GS_C_1pmP[] = QV_GS "1pmP";
inline constexpr CHAR GS_C_0cmE[] = QV_GS "0cmE";
// This sequence and the two ORDAP sequences below start with 0x1B rather than GS and hold no
// conversions, so they are written as plain strings.
inline constexpr CHAR GS_C_ToPAGE[] = "\x1B\x7A";
inline constexpr CHAR GS_C_ToORDAP[] = QV_GS "1pmE";
inline constexpr CHAR GS_C_FreeORDAP[] = "\x1B\x53\x1B\x1B\x53\x4B";
inline constexpr CHAR GS_C_FixORDAP[] = "\x1B\x53\x1B\x1B\x53\x1C";
inline constexpr CHAR GS_C_0mP[] = QV_GS "0mP";
inline constexpr CHAR GS_C_1mP[] = QV_GS "1mP";
inline constexpr CHAR GS_C_10cP[] = QV_GS "1;0cP";
inline constexpr CHAR GS_C_00cP[] = QV_GS "0;0cP";
inline constexpr CHAR GS_C_22ssF[] = QV_GS "2;2ssF";
inline constexpr CHAR GS_C_01mcF[] = QV_GS "0;1mcF";
inline constexpr CHAR GS_C_02mcF[] = QV_GS "0;2mcF";
inline constexpr CHAR GS_C_11mcF[] = QV_GS "1;1mcF";
inline constexpr CHAR GS_C_12mcF[] = QV_GS "1;2mcF";
inline constexpr CHAR GS_V_H[] = QV_GS "%dH";
inline constexpr CHAR GS_V_V[] = QV_GS "%dV";
inline constexpr CHAR GS_V_hmF[] = QV_GS "%dhmF";
inline constexpr CHAR GS_V_wmF[] = QV_GS "%dwmF";
inline constexpr CHAR GS_V_slF[] = QV_GS "%dslF";
inline constexpr CHAR GS_V_roF[] = QV_GS "%droF";
inline constexpr CHAR GS_V_coP[] = QV_GS "%d;%dcoP";
inline constexpr CHAR GS_V_pP[] = QV_GS "%d;%dpP";
// The first parameter is fixed in the text, here 4, and the three %d values follow it.
inline constexpr CHAR GS_V_4brI[] = QV_GS "4;%d;%d;%dbrI";
inline constexpr CHAR GS_V_erI[] = QV_GS "erI";
inline constexpr CHAR GS_V_rbI[] = QV_GS "%lr{I";
inline constexpr CHAR GS_V_rbIC5[] = QV_GS "%l;%lr{I";
inline constexpr CHAR GS_V_dbbI[] = QV_GS "%l;%d;%d;%d;%ddb{I";
inline constexpr CHAR GS_V_dbI[] = QV_GS "%ddbI";
inline constexpr CHAR GS_V_5srI[] = QV_GS "5;%d;%d;%d;%d;%dsrI";
inline constexpr CHAR GS_V_ibI[] = QV_GS "%dibI";
inline constexpr CHAR GS_V_imM[] = QV_GS "%dimM";
inline constexpr CHAR GS_V_bcrI[] = QV_GS "%d;%d;%d;%d;%l;%l;%dbcrI";
inline constexpr CHAR GS_V_scrI[] = QV_GS "%d;%d;%d;%d;%d;%l;%l;%l;%l;%dscrI";
inline constexpr CHAR GS_C_ecrI[] = QV_GS "ecrI";
inline constexpr CHAR GS_V_crI[] = QV_GS "%l;%dcr{I";
inline constexpr CHAR GS_V_cuI[] = QV_GS "%l;%dcu{I";
inline constexpr CHAR GS_V_bctI[] = QV_GS "%d;%dbct{I";
// htmE1, htmE1_300 and htmE2 have the same text, and so do ouE_SO and ouE_CO below. They are still
// separate table entries, so a lookup by text alone cannot tell them apart.
inline constexpr CHAR GS_C_htmE1[] = QV_GS "1;45;141htmE";
inline constexpr CHAR GS_C_htmE1_300[] = QV_GS "1;45;106htmE";
inline constexpr CHAR GS_C_htmE2[] = QV_GS "1;45;106htmE";
inline constexpr CHAR GS_C_htmE3[] = QV_GS "1;45;71htmE";
inline constexpr CHAR GS_C_htmE4[] = QV_GS "1;45;53htmE";
inline constexpr CHAR GS_C_csEg[] = QV_GS "1csE";
inline constexpr CHAR GS_C_csE2[] = QV_GS "0csE";
inline constexpr CHAR GS_V_ccE[] = QV_GS "1;%d;%dccE";
inline constexpr CHAR GS_C_ccrE[] = QV_GS "8;1ccr{E";
// These four arrays are BYTE data of eight bytes each with no terminating NUL, so the table lists
// them with QV_DATA to keep their full size.
inline constexpr BYTE GS_C_ccrE_data1[8] = {0, 0, 20, 40, 60, 80, 100, 100};
inline constexpr BYTE GS_C_ccrE_data2[8] = {0, 0, 30, 40, 60, 70, 100, 100};
inline constexpr BYTE GS_C_ccrE_data4[8] = {0, 0, 40, 30, 70, 60, 100, 100};
inline constexpr BYTE GS_C_ccrE_data5[8] = {0, 0, 40, 20, 80, 60, 100, 100};
inline constexpr CHAR GS_C_dpsE[] = QV_GS "2dpsE";
inline constexpr CHAR GS_V_bgpG[] = QV_GS "%dbgpG";
inline constexpr CHAR GS_C_enpG[] = QV_GS "enpG";
inline constexpr CHAR GS_V_mvpG[] = QV_GS "%d;%d;%dmvpG";
inline constexpr CHAR GS_C_clpG[] = QV_GS "clpG";
// GS and two numbers with no letters: the command is left open for a piece without GS, such as the
// two that follow, to close.
inline constexpr CHAR GS_V_PathStart[] = QV_GS "%d;%d";
inline constexpr CHAR GS_C_lspG[] = "lnpG";  // no GS
inline constexpr CHAR GS_C_bspG[] = "bzpG";  // no GS
inline constexpr CHAR GS_V_drpG[] = QV_GS "%d;%ddrpG";
inline constexpr CHAR GS_V_capG[] = QV_GS "%d;%dcapG";
inline constexpr CHAR GS_V_flpG[] = QV_GS "%dflpG";
inline constexpr CHAR GS_C_2cmE[] = QV_GS "2cmE";
inline constexpr CHAR GS_V_mfO[] = QV_GS "%dmfO";
inline constexpr CHAR GS_V_mlG[] = QV_GS "%d;%dmlG";
inline constexpr CHAR GS_V_ouE_FD[] = QV_GS "1ouE";
inline constexpr CHAR GS_V_ouE_FU[] = QV_GS "2ouE";
inline constexpr CHAR GS_V_ouE_MB[] = QV_GS "3;%douE";
inline constexpr CHAR GS_V_ouE_ST[] = QV_GS "4ouE";
inline constexpr CHAR GS_V_ouE_SO[] = QV_GS "5ouE";
inline constexpr CHAR GS_V_ouE_CO[] = QV_GS "5ouE";
// QVEncodeSwitch writes this template with 1 and 1 to enter compact vector mode, which gives GS
// followed by 1;1ecE.
inline constexpr CHAR GS_V_ecE[] = QV_GS "%d;%decE";
inline constexpr CHAR GS_V_ecbE[] = QV_GS "%d;%dec{E";

// Every template by name, with its length in bytes (without the terminating NUL).
struct CommandTemplate {
  // The identifier itself, produced by stringizing in QV_TEMPLATE or QV_DATA, so it always matches
  // the declared name.
  const CHAR* pszName;
  // Points at either a CHAR template or a BYTE array, which is why its type is void; cbText gives
  // how many bytes to send from it.
  const void* pText;
  // The length without the NUL for text templates, and the full array size for data.
  WORD cbText;
};

// sizeof(t) - 1 drops the terminating NUL. GS_C_1cmE is GS plus 1cmE, so its sizeof is 6 and its
// cbText is 5.
#define QV_TEMPLATE(t) {#t, t, sizeof(t) - 1}
// BYTE arrays have no NUL, so the whole sizeof counts: 8 for each ccrE data array. QV_TEMPLATE
// would drop the last data byte.
#define QV_DATA(t) {#t, t, sizeof(t)}
// Entries follow the order of the declarations above; a new template shows up here only when it is
// added to this list by hand.
inline constexpr CommandTemplate CommandTemplates[] = {
    QV_TEMPLATE(GS_PARAM),
    QV_TEMPLATE(GS_HEADER),
    QV_TEMPLATE(GS_V_caE),
    QV_TEMPLATE(GS_V_lpG),
    QV_TEMPLATE(GS_V_lwG),
    QV_TEMPLATE(GS_V_spE),
    QV_TEMPLATE(GS_V_spbE),
    QV_TEMPLATE(GS_V_dmG),
    QV_TEMPLATE(GS_V_owE),
    QV_TEMPLATE(GS_V_bibI),
    QV_TEMPLATE(GS_V_X),
    QV_TEMPLATE(GS_V_Y),
    QV_TEMPLATE(GS_V_rG),
    QV_TEMPLATE(GS_V_eG),
    QV_TEMPLATE(GS_V_coO),
    QV_TEMPLATE(GS_V_TmuE),
    QV_TEMPLATE(GS_V_drE),
    QV_TEMPLATE(GS_V_isE),
    QV_TEMPLATE(GS_V_poE),
    QV_TEMPLATE(GS_V_loE),
    QV_TEMPLATE(GS_V_abP),
    QV_TEMPLATE(GS_V_ilG),
    QV_TEMPLATE(GS_V_PrepsE),
    QV_TEMPLATE(GS_V_psE),
    QV_TEMPLATE(GS_V_iuE),
    QV_TEMPLATE(GS_V_bcI),
    QV_TEMPLATE(GS_V_iaF),
    QV_TEMPLATE(GS_V_ipP),
    QV_TEMPLATE(GS_V_sarG),
    QV_TEMPLATE(GS_V_irG),
    QV_TEMPLATE(GS_V_wfE),
    QV_TEMPLATE(GS_V_tsE),
    QV_TEMPLATE(GS_V_ptE),
    QV_TEMPLATE(GS_C_dlG),
    QV_TEMPLATE(GS_C_lG),
    QV_TEMPLATE(GS_C_pG),
    QV_TEMPLATE(GS_C_bG),
    QV_TEMPLATE(GS_C_rhE),
    QV_TEMPLATE(GS_C_FF),
    QV_TEMPLATE(GS_C_1mmE),
    QV_TEMPLATE(GS_C_0alfP),
    QV_TEMPLATE(GS_C_0affP),
    QV_TEMPLATE(GS_C_1cmE),
    QV_TEMPLATE(GS_C_0boP),
    QV_TEMPLATE(GS_C_1pmP),
    QV_TEMPLATE(GS_C_0cmE),
    QV_TEMPLATE(GS_C_ToPAGE),
    QV_TEMPLATE(GS_C_ToORDAP),
    QV_TEMPLATE(GS_C_FreeORDAP),
    QV_TEMPLATE(GS_C_FixORDAP),
    QV_TEMPLATE(GS_C_0mP),
    QV_TEMPLATE(GS_C_1mP),
    QV_TEMPLATE(GS_C_10cP),
    QV_TEMPLATE(GS_C_00cP),
    QV_TEMPLATE(GS_C_22ssF),
    QV_TEMPLATE(GS_C_01mcF),
    QV_TEMPLATE(GS_C_02mcF),
    QV_TEMPLATE(GS_C_11mcF),
    QV_TEMPLATE(GS_C_12mcF),
    QV_TEMPLATE(GS_V_H),
    QV_TEMPLATE(GS_V_V),
    QV_TEMPLATE(GS_V_hmF),
    QV_TEMPLATE(GS_V_wmF),
    QV_TEMPLATE(GS_V_slF),
    QV_TEMPLATE(GS_V_roF),
    QV_TEMPLATE(GS_V_coP),
    QV_TEMPLATE(GS_V_pP),
    QV_TEMPLATE(GS_V_4brI),
    QV_TEMPLATE(GS_V_erI),
    QV_TEMPLATE(GS_V_rbI),
    QV_TEMPLATE(GS_V_rbIC5),
    QV_TEMPLATE(GS_V_dbbI),
    QV_TEMPLATE(GS_V_dbI),
    QV_TEMPLATE(GS_V_5srI),
    QV_TEMPLATE(GS_V_ibI),
    QV_TEMPLATE(GS_V_imM),
    QV_TEMPLATE(GS_V_bcrI),
    QV_TEMPLATE(GS_V_scrI),
    QV_TEMPLATE(GS_C_ecrI),
    QV_TEMPLATE(GS_V_crI),
    QV_TEMPLATE(GS_V_cuI),
    QV_TEMPLATE(GS_V_bctI),
    QV_TEMPLATE(GS_C_htmE1),
    QV_TEMPLATE(GS_C_htmE1_300),
    QV_TEMPLATE(GS_C_htmE2),
    QV_TEMPLATE(GS_C_htmE3),
    QV_TEMPLATE(GS_C_htmE4),
    QV_TEMPLATE(GS_C_csEg),
    QV_TEMPLATE(GS_C_csE2),
    QV_TEMPLATE(GS_V_ccE),
    QV_TEMPLATE(GS_C_ccrE),
    QV_DATA(GS_C_ccrE_data1),
    QV_DATA(GS_C_ccrE_data2),
    QV_DATA(GS_C_ccrE_data4),
    QV_DATA(GS_C_ccrE_data5),
    QV_TEMPLATE(GS_C_dpsE),
    QV_TEMPLATE(GS_V_bgpG),
    QV_TEMPLATE(GS_C_enpG),
    QV_TEMPLATE(GS_V_mvpG),
    QV_TEMPLATE(GS_C_clpG),
    QV_TEMPLATE(GS_V_PathStart),
    QV_TEMPLATE(GS_C_lspG),
    QV_TEMPLATE(GS_C_bspG),
    QV_TEMPLATE(GS_V_drpG),
    QV_TEMPLATE(GS_V_capG),
    QV_TEMPLATE(GS_V_flpG),
    QV_TEMPLATE(GS_C_2cmE),
    QV_TEMPLATE(GS_V_mfO),
    QV_TEMPLATE(GS_V_mlG),
    QV_TEMPLATE(GS_V_ouE_FD),
    QV_TEMPLATE(GS_V_ouE_FU),
    QV_TEMPLATE(GS_V_ouE_MB),
    QV_TEMPLATE(GS_V_ouE_ST),
    QV_TEMPLATE(GS_V_ouE_SO),
    QV_TEMPLATE(GS_V_ouE_CO),
    QV_TEMPLATE(GS_V_ecE),
    QV_TEMPLATE(GS_V_ecbE),
};
#undef QV_TEMPLATE
#undef QV_DATA
// The entry count is derived from the array, so it always follows the table.
constexpr DWORD QV_TEMPLATE_COUNT = sizeof CommandTemplates / sizeof CommandTemplates[0];
// Compilation fails unless the table holds exactly 117 entries, so adding or removing a template
// means changing this count as well.
static_assert(QV_TEMPLATE_COUNT == 117);
