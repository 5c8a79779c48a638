/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The byte offsets of the host interface records bind the 32-bit ARM build
 * that the camera host loads. Development builds with 8-byte pointers keep
 * the field order but not the offsets after the first pointer.
 */
#pragma once

constexpr bool kHostAbi32 = sizeof(void *) == 4;
