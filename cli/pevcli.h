// The subcommands of pevcli. Each lives in its own cmd_<name>.cpp and is listed once in the
// table in pevcli.cpp.
#pragma once

// A subcommand gets the arguments after its name; it returns the process exit status
// (0 success, 2 bad usage or an unreadable input, others as the subcommand documents).
int cmd_dsc(int argc, char **argv);
// render FILE PAGE OUT.png [options]: one page through the interpreter thread, as a PNG.
int cmd_render(int argc, char **argv);
// render_ends_process: cmd_render may end the whole process once its last page is written
// (pevcli's own run, where nothing follows); a program that goes on after it (the
// thumbnailer delivers the picture afterwards) leaves it false.
extern bool render_ends_process;
// info FILE: the document summary of the Info dialog as "Label: value" lines.
int cmd_info(int argc, char **argv);
// links FILE PAGE: the links of one page as the viewer finds them, one line each.
int cmd_links(int argc, char **argv);
// extract FILE PAGES OUT.ps [--reverse]: the chosen pages into a new PostScript file.
int cmd_extract(int argc, char **argv);
// print FILE [options] [PAGES]: a print job into a queue or a file.
int cmd_print(int argc, char **argv);
// devices [--library PATH]: the output devices of the interpreter library.
int cmd_devices(int argc, char **argv);
// eps FILE OUT.eps [options]: PS to EPS and the EPS previews, as the Edit menu makes them.
int cmd_eps(int argc, char **argv);
// eps-extract FILE ps|preview OUT: one section of a DOS EPS file.
int cmd_eps_extract(int argc, char **argv);
// text FILE [PAGES]: the words of the pages, as Text Extract writes them.
int cmd_text(int argc, char **argv);
// find FILE PATTERN: every match, with its page and box.
int cmd_find(int argc, char **argv);
