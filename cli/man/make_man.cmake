# Writes the manual page ridgepak(1) from the tool's own help texts, so the two never differ.
#   cmake -DTOOL=path/to/ridgepak -DVERSION=x.y.z -DOUT=ridgepak.1 -P make_man.cmake

# The help of the command named by the words in ${ARGN} (none: the tool's).
function(help_of out_var)
  execute_process(COMMAND ${TOOL} help ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "'ridgepak help ${ARGN}' failed (${rc})")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The command names listed under the help's Subcommands heading.
function(commands_in text out_var)
  set(names "")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:$")
      set(inside TRUE)
    elseif(inside AND line MATCHES "^  ([a-z0-9][a-z0-9-]*)( |$)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(inside)
      set(inside FALSE)
    endif()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Help text as literal roff lines.
function(roff text out_var)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out_var} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

help_of(top)
string(REGEX MATCH "^[^\n]*" summary "${top}")
string(REGEX REPLACE "^ridgepak: *" "" summary "${summary}")
roff("${top}" top_roff)
string(CONCAT page ".TH RIDGEPAK 1 \"\" \"ridgepak ${VERSION}\" \"User Commands\"\n"
         ".SH NAME\nridgepak \\- ${summary}\n"
         ".SH SYNOPSIS\n.B ridgepak\n[\\fB\\-v\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR] \\fIFILES\\fR...\n"
         ".br\n.B ridgepak help\n[\\fICOMMAND\\fR]\n"
         ".SH DESCRIPTION\n${top_roff}.SH COMMANDS\n")
commands_in("${top}" commands)
foreach(command IN LISTS commands)
  help_of(text ${command})
  roff("${text}" text_roff)
  string(APPEND page ".SS ${command}\n${text_roff}")
  commands_in("${text}" subcommands)
  foreach(sub IN LISTS subcommands)
    help_of(text ${command} ${sub})
    roff("${text}" text_roff)
    string(APPEND page ".SS ${command} ${sub}\n${text_roff}")
  endforeach()
endforeach()
string(APPEND page ".SH EXIT STATUS\n0 on success, 1 when something failed (for batch: any file), "
                   "2 for a usage error.\n"
                   ".SH FILES\nThe tool uses libridgepak64.so from the libraries' folder.\n")
file(WRITE ${OUT}.tmp "${page}")
file(RENAME ${OUT}.tmp ${OUT})
