/* SPDX-License-Identifier: Apache-2.0 */
/* A libpq.so.5 with none of libpq's entry points, for client_library_test.cpp. */
int camtest_stub_libpq;
