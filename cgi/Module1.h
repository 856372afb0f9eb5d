// Module1: the page that answers a request read without error.
#pragma once

#include "Portico.h"

// Writes the welcome page. Returns 1.
int ReplyPage(CgiRequest* request);
