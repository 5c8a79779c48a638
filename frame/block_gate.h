/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The gate in front of every OTP block: the buffer must hold the whole
 * block, its flag byte must be 1 and its checksum must match. Each refusal
 * is one ERROR line in the name of the function given, and the block is
 * then skipped; the lines are the family's own texts, so the caller passes
 * each as a parenthesised list, ("format literal", values...), and the
 * macros paste the literal behind the ERROR prefix. Macros because a
 * function could not keep the format a literal.
 *
 *	if (!OTP_BLOCK_VALID(__func__, ctrl, kAwb, EEPROM_FN(_checksum),
 *			     ("AWB block outside buffer: ..."), ("AWB flag ..."),
 *			     ("AWB checksum failed!\n")))
 *		return;
 *
 * OTP_BLOCK_INSIDE and OTP_BLOCK_INTACT are the two halves, for the steps
 * that write a line of their own between them.
 */
#pragma once

#include "frame/diagnostics.h"
#include "frame/otp.h"

#define OTP_GATE_ERROR_(fn, ...) SENSOR_ERROR_FOR(fn, __VA_ARGS__)
#define OTP_GATE_LINE_(fn, line) OTP_GATE_ERROR_(fn, OTP_GATE_UNPAREN_ line)
#define OTP_GATE_UNPAREN_(...) __VA_ARGS__

/* True when ctrl holds a buffer with every byte of block; else writes outside. */
#define OTP_BLOCK_INSIDE(fn, ctrl, block, outside) \
	(otp_has_block(ctrl, block) ? true : (OTP_GATE_LINE_(fn, outside), false))

/*
 * True when block's flag byte is 1 and checksum_fn, the family's checksum
 * routine with its own trace lines, accepts it; else writes flag_refused or
 * checksum_failed. The buffer must hold the block.
 */
#define OTP_BLOCK_INTACT(fn, data, block, checksum_fn, flag_refused, checksum_failed)        \
	((data)[(block).flag] != kOtpFlagValid ? (OTP_GATE_LINE_(fn, flag_refused), false) : \
	 !checksum_fn(data, (block).first, (block).last, (block).checksum) ?               \
						 (OTP_GATE_LINE_(fn, checksum_failed), false) : \
						 true)

#define OTP_BLOCK_VALID(fn, ctrl, block, checksum_fn, outside, flag_refused, checksum_failed) \
	(OTP_BLOCK_INSIDE(fn, ctrl, block, outside) &&                                        \
	 OTP_BLOCK_INTACT(fn, (ctrl)->raw_data, block, checksum_fn, flag_refused, checksum_failed))

/* The two forms of the outside line: with the buffer's size, or also its address. */
#define OTP_OUTSIDE_SIZE(name, ctrl, block)                                             \
	(name " block outside buffer: buffer size %d, block needs %d\n", (ctrl)->raw_size, \
	 otp_block_extent(block))
#define OTP_OUTSIDE_BUFFER(name, ctrl, block)                                      \
	(name " block outside buffer: buffer %p size %d, block needs %d\n",         \
	 static_cast<const void *>((ctrl)->raw_data), (ctrl)->raw_size, otp_block_extent(block))

/*
 * The common case of both families: "<name> flag empty or invalid!" and
 * "<name> checksum failed!", outside line with the buffer's size.
 */
#define OTP_NAMED_BLOCK_VALID(fn, ctrl, block, checksum_fn, name)                            \
	OTP_BLOCK_VALID(fn, ctrl, block, checksum_fn, OTP_OUTSIDE_SIZE(name, ctrl, block),    \
			(name " flag empty or invalid!\n"), (name " checksum failed!\n"))

/* The crosstalk block of the rear auxiliary and front modules, with the lines both write. */
#define OTP_CROSSTALK_VALID(fn, ctrl, block, checksum_fn)                                   \
	OTP_BLOCK_VALID(fn, ctrl, block, checksum_fn, OTP_OUTSIDE_BUFFER("crosstalk", ctrl, block), \
			("crosstalk : empty or invalid data!\n"), ("crosstalk checksum failed!\n"))
