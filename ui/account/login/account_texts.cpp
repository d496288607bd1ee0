/*
 * Passes the name account_texts, under which the header declares the table, to
 * KELVRA_REGISTER_TEXTS.
 */
#include "ui/account/login/account_texts.hpp"

KELVRA_REGISTER_TEXTS(account_texts)
