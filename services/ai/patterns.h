// Word boundaries for the AI modules' patterns. PCRE2's \b in UCP mode falls inside Hindi words (vowel
// signs are not \w), so a "whole word" here is bounded by anything that is not a letter, a combining
// mark, a digit or an underscore.
#pragma once

#define WB_L "(?<![\\p{L}\\p{M}\\p{N}_])"
#define WB_R "(?![\\p{L}\\p{M}\\p{N}_])"
