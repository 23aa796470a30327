# Turns the message files (one JSON file per language) into constant C++ tables.
# The kit's texts: -DMESSAGES_DIR=... -DHEADER=<kit_catalog.hpp> -DOUTPUT=...; each file holds
# "catalog" and "dialog" objects. Catalog rows come out sorted by key (the JSON reader does not
# keep member order); dialog texts in the order of the DialogTexts fields in the header.
# The rack's phrases: -DPHRASES_DIR=... -DOUTPUT=...; en.json holds the "phrases" list (English
# is the key and its own message), every other file a "phrases" object from each English phrase
# to its translation. A missing, extra, repeated or empty phrase stops the build.
set(codes en zh-CN zh-Hant ja ko de fr es pt ru)

function(literal text out)
  if(text MATCHES "\\)tvmsg\"")
    message(FATAL_ERROR "message text holds the literal delimiter: ${text}")
  endif()
  set(${out} "R\"tvmsg(${text})tvmsg\"" PARENT_SCOPE)
endfunction()

function(write_source source)
  file(WRITE "${OUTPUT}.new" "${source}")
  file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.new")
endfunction()

function(read_json file out)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file}: no such message file")
  endif()
  file(READ "${file}" json)
  set(${out} "${json}" PARENT_SCOPE)
endfunction()

if(DEFINED PHRASES_DIR)
  read_json("${PHRASES_DIR}/en.json" english_json)
  string(JSON english_count ERROR_VARIABLE error LENGTH "${english_json}" phrases)
  if(error)
    message(FATAL_ERROR "${PHRASES_DIR}/en.json: ${error}")
  endif()
  string(JSON kind TYPE "${english_json}" phrases)
  if(NOT kind STREQUAL "ARRAY" OR english_count EQUAL 0)
    message(FATAL_ERROR "${PHRASES_DIR}/en.json: \"phrases\" must be a list of English phrases")
  endif()
  math(EXPR last "${english_count} - 1")
  set(english_keys "")
  set(english_rows "")
  foreach(i RANGE ${last})
    string(JSON key GET "${english_json}" phrases ${i})
    if(key STREQUAL "")
      message(FATAL_ERROR "${PHRASES_DIR}/en.json: empty phrase at ${i}")
    endif()
    string(MD5 hash "${key}")
    if(DEFINED seen_${hash})
      message(FATAL_ERROR "${PHRASES_DIR}/en.json: phrase listed twice: ${key}")
    endif()
    set(seen_${hash} TRUE)
    set(key_${i} "${key}")
    literal("${key}" key_literal)
    string(APPEND english_rows "    {${key_literal}, ${key_literal}},\n")
  endforeach()

  set(tables "const CatalogEntry phrases_en[] = {\n${english_rows}};\n\n")
  set(spans "    phrases_en,\n")
  foreach(code IN LISTS codes)
    if(code STREQUAL "en")
      continue()
    endif()
    set(file "${PHRASES_DIR}/${code}.json")
    read_json("${file}" json)
    string(JSON count ERROR_VARIABLE error LENGTH "${json}" phrases)
    if(error)
      message(FATAL_ERROR "${file}: ${error}")
    endif()
    string(JSON kind TYPE "${json}" phrases)
    if(NOT kind STREQUAL "OBJECT")
      message(FATAL_ERROR "${file}: \"phrases\" must map each English phrase to its translation")
    endif()
    string(MAKE_C_IDENTIFIER "phrases_${code}" name)
    string(APPEND tables "const CatalogEntry ${name}[] = {\n")
    # In the English order; with every English phrase found and the counts equal, nothing extra is there.
    foreach(i RANGE ${last})
      string(JSON text ERROR_VARIABLE missing GET "${json}" phrases "${key_${i}}")
      if(missing)
        message(FATAL_ERROR "${file}: no translation of the phrase ${key_${i}}")
      endif()
      if(text STREQUAL "")
        message(FATAL_ERROR "${file}: empty translation of the phrase ${key_${i}}")
      endif()
      literal("${key_${i}}" key_literal)
      literal("${text}" text_literal)
      string(APPEND tables "    {${key_literal}, ${text_literal}},\n")
    endforeach()
    if(NOT count EQUAL english_count)
      message(FATAL_ERROR "${file}: ${count} phrases, English has ${english_count}: a phrase that is not English, or one given twice")
    endif()
    string(APPEND tables "};\n\n")
    string(APPEND spans "    ${name},\n")
  endforeach()

  write_source("// Generated from src/kit/i18n/phrases by generate_messages.cmake; edit the JSON files.
#include \"kit/i18n/studio_catalog.hpp\"

#include <array>

namespace tv::kit::detail {

namespace {

${tables}}  // namespace

extern const std::array<std::span<const CatalogEntry>, language_count> studio_phrase_tables;
const std::array<std::span<const CatalogEntry>, language_count> studio_phrase_tables{
${spans}};

}  // namespace tv::kit::detail
")
  return()
endif()

file(READ "${HEADER}" header)
string(REGEX MATCH "struct DialogTexts {[^}]*}" struct_text "${header}")
# Matched without the ";" that would split the CMake list.
string(REGEX MATCHALL "std::string_view [a-z_]+" field_lines "${struct_text}")
set(fields "")
foreach(line IN LISTS field_lines)
  string(REPLACE "std::string_view " "" field "${line}")
  list(APPEND fields "${field}")
endforeach()
list(LENGTH fields field_count)
if(field_count EQUAL 0)
  message(FATAL_ERROR "no DialogTexts fields found in ${HEADER}")
endif()


set(tables "")
set(spans "")
set(dialogs "")
foreach(code IN LISTS codes)
  set(file "${MESSAGES_DIR}/${code}.json")
  file(READ "${file}" json)
  string(MAKE_C_IDENTIFIER "catalog_${code}" name)

  string(JSON count ERROR_VARIABLE error LENGTH "${json}" catalog)
  if(error)
    message(FATAL_ERROR "${file}: ${error}")
  endif()
  if(code STREQUAL "en")
    set(english_count ${count})
    set(english_json "${json}")
  elseif(NOT count EQUAL english_count)
    message(FATAL_ERROR "${file}: ${count} catalog keys, English has ${english_count}")
  endif()
  math(EXPR last "${count} - 1")
  string(APPEND tables "const CatalogEntry ${name}[] = {\n")
  foreach(i RANGE ${last})
    string(JSON key MEMBER "${json}" catalog ${i})
    string(JSON text GET "${json}" catalog "${key}")
    string(JSON english ERROR_VARIABLE missing GET "${english_json}" catalog "${key}")
    if(missing)
      message(FATAL_ERROR "${file}: catalog key ${key} is not an English key")
    endif()
    if(text STREQUAL "")
      message(FATAL_ERROR "${file}: empty message for ${key}")
    endif()
    literal("${key}" key_literal)
    literal("${text}" text_literal)
    string(APPEND tables "    {${key_literal}, ${text_literal}},\n")
  endforeach()
  string(APPEND tables "};\n\n")
  string(APPEND spans "    ${name},\n")

  string(JSON count ERROR_VARIABLE error LENGTH "${json}" dialog)
  if(error)
    message(FATAL_ERROR "${file}: ${error}")
  endif()
  if(NOT count EQUAL field_count)
    message(FATAL_ERROR "${file}: ${count} dialog texts, DialogTexts has ${field_count} fields")
  endif()
  string(APPEND dialogs "    DialogTexts{\n")
  foreach(field IN LISTS fields)
    string(JSON text ERROR_VARIABLE missing GET "${json}" dialog "${field}")
    if(missing)
      message(FATAL_ERROR "${file}: no dialog text ${field}")
    endif()
    if(text STREQUAL "")
      message(FATAL_ERROR "${file}: empty dialog text for ${field}")
    endif()
    literal("${text}" text_literal)
    string(APPEND dialogs "        .${field} = ${text_literal},\n")
  endforeach()
  string(APPEND dialogs "    },\n")
endforeach()

set(source "// Generated from src/kit/i18n/messages by generate_messages.cmake; edit the JSON files.
#include \"kit/i18n/kit_catalog.hpp\"

namespace tv::kit::detail {

namespace {

${tables}}  // namespace

extern const std::array<std::span<const CatalogEntry>, language_count> kit_catalog_tables;
const std::array<std::span<const CatalogEntry>, language_count> kit_catalog_tables{
${spans}};

extern const std::array<DialogTexts, language_count> kit_dialog_texts;
const std::array<DialogTexts, language_count> kit_dialog_texts{
${dialogs}};

}  // namespace tv::kit::detail
")
write_source("${source}")
