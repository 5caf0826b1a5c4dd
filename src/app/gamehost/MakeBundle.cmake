# Assembles the host's default app bundle (cmake -P): the app's own files at the top, the status
# HUD's resources with the SDK's parameter file in "SResources.bundle", and the user centre's
# screens and images in "ZQSDK.bundle". Inputs: BUNDLE, OWN, HUD, USERCENTER.
file(REMOVE_RECURSE "${BUNDLE}")
file(MAKE_DIRECTORY "${BUNDLE}/SResources.bundle" "${BUNDLE}/ZQSDK.bundle")
foreach(name Info.plist ZQ.plist ZQCodeKeys.json)
  file(COPY "${OWN}/${name}" DESTINATION "${BUNDLE}")
endforeach()
if(EXISTS "${HUD}")
  file(COPY "${HUD}/" DESTINATION "${BUNDLE}/SResources.bundle")
endif()
foreach(name sdkParams.json btn_close.png)
  file(COPY "${OWN}/${name}" DESTINATION "${BUNDLE}/SResources.bundle")
endforeach()
if(EXISTS "${USERCENTER}")
  file(COPY "${USERCENTER}/" DESTINATION "${BUNDLE}/ZQSDK.bundle")
endif()
# The payment provider client's cashier resources (its bridge script) in "APaySDK.bundle".
if(DEFINED APAY AND EXISTS "${APAY}")
  file(COPY "${APAY}/" DESTINATION "${BUNDLE}/APaySDK.bundle")
endif()
