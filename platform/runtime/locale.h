// SPDX-License-Identifier: MIT
#pragma once

// Qt wants characters in UTF-8 and, from 6.8 on, says so on standard error (four lines in
// every cron mail) when the environment's locale has another character set, as it has when
// LANG is unset. Where that is the case, this names C.UTF-8 for LC_CTYPE in the environment,
// which is where the toolkit reads it, leaving every other category, and so the language of
// messages, as the user set it. Texts are taken byte for byte either way: only the toolkit
// reads the character type. Call first thing in main(), before the toolkit starts.
// See docs/workarounds.md, "UTF-8 character type for the toolkit".
void UseUtf8CharacterType();
