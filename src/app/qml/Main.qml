import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Android Tarnwick"
    width: 1200
    height: 760
    minimumWidth: 720
    minimumHeight: 480
    visible: true

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: Page {
            objectName: "browserPlaceholder"
            Label {
                anchors.centerIn: parent
                text: "Android Tarnwick"
                font.pixelSize: 22
            }
        }
    }
}
