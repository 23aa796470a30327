# Turns the kit's message files (one JSON file per language, "catalog" and "dialog"
# objects) into constant C++ tables. Run with -DMESSAGES_DIR=... -DHEADER=<kit_catalog.hpp>
# -DOUTPUT=... Catalog rows come out sorted by key (the JSON reader does not keep member
# order); dialog texts in the order of the DialogTexts fields in the header.
set(codes en zh-CN zh-Hant ja ko de fr es pt ru)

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

function(literal text out)
  if(text MATCHES "\\)tvmsg\"")
    message(FATAL_ERROR "message text holds the literal delimiter: ${text}")
  endif()
  set(${out} "R\"tvmsg(${text})tvmsg\"" PARENT_SCOPE)
endfunction()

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
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
