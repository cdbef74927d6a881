// Every user setting of the viewer, in the global record `option`, with its defaults and its
// keys in the settings file (section "Options"; "Measure" for the measuring fields).
#pragma once
#include <string>

// Command ids that the options store: the Orientation, Media and Units menu items.
enum {
    IDM_PORTRAIT = 221,
    IDM_LANDSCAPE = 222,
    IDM_UPSIDEDOWN = 223,
    IDM_SEASCAPE = 224,
    IDM_SWAPLANDSCAPE = 225,
    IDM_AUTOORIENT = 226
};
enum { IDM_MEDIA_FIRST = 301, IDM_MEDIA_LAST = 316, IDM_USERSIZE = 317 };
enum { IDM_UNITPT = 191, IDM_UNITMM = 192, IDM_UNITINCH = 193 };

struct OPTION {
    int language;          // "Language": 361 English, 362 German, 363 French, 364 Italian
    int gsversion;         // "GSversion": interpreter revision, 10000 for 10.00.0
    std::string gsdll;     // "GhostscriptDLL": path of the interpreter library
    std::string gsinclude; // "GhostscriptInclude": search path, ":"-separated
    std::string gsother;   // "GhostscriptOther": further interpreter options
    int configured;        // "Configured"
    int drawmethod;        // "DrawMethod": 197, 198, 199
    int frame_x, frame_y;  // "Origin"; 32768 = never saved
    int frame_width, frame_height; // "Size"; 32768 = never saved
    int frame_maximized;   // "Maximized"
    int unit;              // "Unit": 191 pt, 192 mm, 193 inch
    int unitfine;          // "UnitFine"
    int pstotext;          // "PStoText": 0, 1, 2
    int quick_open;        // "QuickOpen"
    int save_settings;     // "SaveSettings"
    int button_bar;        // "ButtonBar"
    int fit_page;          // "FitWindowToPage"
    int fit_mode;          // "FitMode": 0 the resolution as set, 1 the whole page, 2 its width
    int safer;             // "Safer"
    int media;             // command id 301..317, found from medianame
    char medianame[32];    // "Media"
    int media_rotate;      // "MediaRotate"
    int user_width, user_height; // "UserSize", points
    int epsf_clip;         // "EpsfClip"
    int epsf_warn;         // "EpsfWarn"
    int redisplay;         // "AutoRedisplay"
    int ignore_dsc;        // "IgnoreDSC"
    int show_bbox;         // "ShowBBox"
    int auto_orientation;  // "AutoOrientation"
    int orientation;       // "Orientation": 221..224
    int swap_landscape;    // "SwapLandscape"
    float xdpi, ydpi;      // "Resolution"
    float zoom_xdpi, zoom_ydpi; // "ZoomResolution"
    int depth;             // "Depth": 0, 1, 4, 8, 24
    int alpha_text;        // "TextAlphaBits": 1, 2, 4
    int alpha_graphics;    // "GraphicsAlphaBits": 1, 2, 4
    int save_dir;          // "SaveLastDir"
    char printer_device[32];     // "Printer", first field
    char printer_resolution[32]; // "Printer", second field
    char printer_port[32];       // "PrinterPort"
    std::string printer_queue;   // "PrinterQueue"
    int print_to_file;     // "PrintToFile"
    int print_postscript;  // "PostScriptPrinter"
    int print_reverse;     // "PrintReverse"
    int print_fixed_media; // "PrintFixedMedia"
    int pdf2ps;            // "PDF2PS": 1 binary, 2 level 1, 4 no prolog
    int auto_bbox;         // "AutoBoundingBox"
    int page_panel;        // "PagePanel": the page panel is shown
    float measure_matrix[6];
    float measure_translate_x, measure_translate_y, measure_rotate;
    float measure_scale_x, measure_scale_y;
    int measure_unit;
};

// The settings of this run. Written only by the window thread; read without a lock.
extern OPTION option;
