// travok's output: record lines on standard output, the engine's lines and
// the program's own on standard error.
//
// The program calls output_init() first and output_finish() last; in
// between, each stream is written in blocks of 256 KiB ending on page
// boundaries of its file (standard error's block is held by the engine,
// which formats its lines straight into it). When both streams go to the
// same file (2>&1, a terminal, one pipe), each record's engine lines, record
// lines and report lines stand in that order. When standard error is the
// null device, no line for it is formatted at all. Without output_init()
// (tests, fuzzing), record lines go to the stdout stream and the other
// lines to the stderr stream at once.
#ifndef TRAVOK_OUTPUT_H
#define TRAVOK_OUTPUT_H

#include "convert.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Record lines to `record_fd`, named `record_name` in messages: standard
// output, or the file of --output (null: a failure to write them is left
// for the caller to name, output_error()). With `no_trace` (--summary) nothing at all
// is formatted for standard error: the program says what it has to say at
// the end.
void output_init(int record_fd = 1, const char *record_name = "standard output",
                 bool no_trace = false);

// Why writing the record lines failed (the system's error number), or 0.
int output_error();

// One converted record: its record lines on standard output, then its two
// report lines ("file=..., maxdev=..., mindev=...", "file=..., line=...,
// tmindev=..., tmaxdev=...") on standard error. Returns false once writing
// standard output has failed, which it reports once.
bool output_record(const char *file, const accu_poly_t *poly, int poly_no, record_format_e format,
                   const deviation_report_t &report);

// A whole line of the program's for standard error, behind every engine
// line written before it.
void output_message(const char *text, size_t len);

// Writes out everything of both streams and ends what output_init() set up.
// On a failure of standard output reports it with the system's error text
// and returns false.
bool output_finish();

// Where in its file a descriptor's next byte goes: its position, or the
// file's size when it appends. (Exposed for tests.)
uint64_t stream_start_offset(int fd);

// Whether a descriptor is the null device. (Exposed for tests.)
bool is_null_device(int fd);

#endif
