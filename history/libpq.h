/* SPDX-License-Identifier: Apache-2.0 */
/*
 * libpq's entry points that the PostgreSQL engine calls, loaded when a
 * history first opens a PostgreSQL store. Linked into camhost, libpq and
 * the libraries it brings (TLS, Kerberos, LDAP: some twenty) would be
 * loaded and initialised by every camhost command, about 20 ms each.
 * Each member has its libpq name and type (libpq-fe.h).
 */
#pragma once

#include <libpq-fe.h>

namespace history {

struct libpq_functions {
	decltype(&::PQconnectdb) PQconnectdb;
	decltype(&::PQstatus) PQstatus;
	decltype(&::PQerrorMessage) PQerrorMessage;
	decltype(&::PQfinish) PQfinish;
	decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
	decltype(&::PQexec) PQexec;
	decltype(&::PQclear) PQclear;
	decltype(&::PQresultStatus) PQresultStatus;
	decltype(&::PQresultErrorMessage) PQresultErrorMessage;
	decltype(&::PQsendQueryParams) PQsendQueryParams;
	decltype(&::PQsetSingleRowMode) PQsetSingleRowMode;
	decltype(&::PQgetResult) PQgetResult;
	decltype(&::PQgetisnull) PQgetisnull;
	decltype(&::PQgetvalue) PQgetvalue;
	decltype(&::PQgetlength) PQgetlength;
	decltype(&::PQtransactionStatus) PQtransactionStatus;
	decltype(&::PQputCopyData) PQputCopyData;
	decltype(&::PQputCopyEnd) PQputCopyEnd;
};

/* Loaded once, on the first call; a store_error naming the library when it cannot be. */
const libpq_functions &libpq();

} // namespace history
