#pragma once
// Marks a text id that reaches LanguageLoader::lang through a variable (a table of error keys,
// a map of captions), so that the language-file check finds it: ZY_LANG_ID(<id literal>,
// <module literal>) stands for the id. Direct calls of lang with two literals need no mark.
#define ZY_LANG_ID(id, module) (id)
