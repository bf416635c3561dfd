# Feeds the generator copies of the layout table with one fault each and checks that it refuses
# every one with a message that names the fault.
#   -DGENERATOR=<tessivane-layoutgen> -DTABLE=<layout table> -DSCRATCH=<folder>
# Each case: the text to change, what it becomes, and a regular expression the message matches.
set(cases
  "button 17002 1324 80 88 24 \"FIT\" tooltip=\"Fit the window to the screen\"\n|\n|command buttons missing: 17002$"
  "button 10100 1180|button 17004 1180|holds command button 17004 already"
  "button 10100 1180|button 17003 1180|17003 is no command tag"
  "\"LESS MOTION\"|\"REDUCED MOTION\"|\"REDUCED MOTION\" does not fit button 19103"
  "\"REVERB A\" 9 rows=2 power=1071 lock=23|\"REVERB A\" 9 rows=2 power=1071 lock=25|is not in lock group 25"
  "  module 20 \"IN-OUT\"\n  module 8 \"3D MIX\"|  module 8 \"3D MIX\"\n  module 20 \"IN-OUT\"|the strip's button 1 is module 20"
  "label 296 80 460 24 card-title|label 296 80 340 24 card-title|cannot show \"GRAPHIC EQ / INPUT \\+ OUTPUT / MID \\+ SIDE\""
  "display DetectorGateMeter 10|display DetectorGateMeter 5|label column \\(126.6 of its 462\\) cannot hold its longest status \"GATE CLOSED . -90.0 dB . DETECTOR ONLY\""
  "\n  display-band GraphicEQ 336\n|\n|parameters without a control in their module's card:.*Input EQ Enable \\(1037, module 1\\)"
  "display-band ReverbSpace 680|display-band ReverbView 680|no display view \"ReverbView\""
  "view class=\"CViewContainer\" custom-view-name=\"FamilyKorvanel\"|open class=\"CViewContainer\" custom-view-name=\"FamilyKorvanel\"|a custom view holds no views here"
)
file(READ ${TABLE} table)
file(MAKE_DIRECTORY ${SCRATCH})
set(n 0)
foreach(c IN LISTS cases)
  string(REPLACE "\\n" "\n" c "${c}")
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 from)
  list(GET parts 1 to)
  list(GET parts 2 expected)
  string(FIND "${table}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "case ${n}: the table holds no \"${from}\"")
  endif()
  string(REPLACE "${from}" "${to}" faulty "${table}")
  set(path ${SCRATCH}/case${n}.layout)
  file(WRITE ${path} "${faulty}")
  execute_process(COMMAND ${GENERATOR} ${path} ${SCRATCH}/case${n}.uidesc RESULT_VARIABLE result ERROR_VARIABLE error)
  if(result EQUAL 0)
    message(FATAL_ERROR "case ${n}: the generator took a table with \"${to}\" for \"${from}\"")
  endif()
  string(STRIP "${error}" error)
  if(NOT error MATCHES "${expected}")
    message(FATAL_ERROR "case ${n}: \"${error}\" does not say \"${expected}\"")
  endif()
  message(STATUS "case ${n}: ${error}")
  math(EXPR n "${n} + 1")
endforeach()
